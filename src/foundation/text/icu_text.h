#pragma once
// Internal to foundation/text: moving text between UTF-8 and ICU's UTF-16 strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace kelvane::text::detail {

// Invalid UTF-8 sequences become U+FFFD.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& s);

// The byte offset in `utf8` of the UTF-16 index `index16` of toUnicode(utf8). Each invalid
// byte sequence counts as the one U+FFFD it became.
std::size_t utf8OffsetOf(std::string_view utf8, std::int32_t index16);

}  // namespace kelvane::text::detail
