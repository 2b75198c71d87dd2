#pragma once
// Splitting at and replacing occurrences of a substring, as Foundation's
// componentsSeparatedByString: and stringByReplacingOccurrencesOfString:withString: do:
// occurrences are found left to right and never overlap. Byte-exact on UTF-8 text (a UTF-8
// substring can only match at character boundaries).

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::text {

// The pieces between occurrences of `separator`, in order: n occurrences give n + 1 pieces
// (empty ones included). An empty separator gives the whole text as the one piece. The views
// point into `text`.
std::vector<std::string_view> components(std::string_view text, std::string_view separator);

// Every occurrence of `from` replaced by `to`. An empty `from` changes nothing.
std::string replaceOccurrences(std::string_view text, std::string_view from, std::string_view to);

}  // namespace kelvane::text
