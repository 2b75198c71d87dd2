/*
 * Splits text at, or replaces, occurrences of a substring by scanning left to right with find and
 * resuming just past each match.
 */
#include "foundation/text/occurrences.h"

namespace kelvane::text {

std::vector<std::string_view> components(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        // Resuming after the whole separator stops occurrences overlapping: "aaa" split at "aa"
        // gives "" and "a".
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string replaceOccurrences(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` is found at every position without advancing `done`, so the loop would never
    // end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
        out.append(text.substr(done, at - done));
        out.append(to);
        done = at + from.size();
    }
    out.append(text.substr(done));
    return out;
}

}  // namespace kelvane::text
