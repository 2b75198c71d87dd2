/*
 * Builds one property-list document from many profiler outputs. Each output is split into lines;
 * the first well-formed output gives the opening and closing frame. fragments_ is kept as the
 * opening, then the bodies newest first, then the closing, and text() joins them with line breaks.
 */
#include "agent/profile_merge.h"

namespace kelvane::agent {

namespace {

constexpr std::size_t kOpeningLines = 4;
constexpr std::size_t kClosingLines = 3;

std::string joinLines(std::vector<std::string>::const_iterator first,
                      std::vector<std::string>::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (it != first) out += '\n';
        out += *it;
    }
    return out;
}

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        // Every piece is kept, so a trailing break yields a final empty line.
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::vector<std::string> dataTypesFromList(std::string_view listing) {
    auto lines = splitLines(listing);
    // splitLines always returns at least one line, so the heading can be dropped without a check.
    lines.erase(lines.begin());
    // The empty text after the final line break; a list that lacks the break keeps its last type.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::optional<std::size_t> MergedProfile::add(std::string_view output) {
    const auto lines = splitLines(output);
    // Seven lines are the four opening plus the three closing, so bodyBegin never passes bodyEnd.
    // An output of exactly seven lines inserts an empty body and returns 0.
    if (lines.size() < kMinimumLines) return std::nullopt;
    const auto bodyBegin = lines.begin() + kOpeningLines;
    const auto bodyEnd = lines.end() - kClosingLines;
    if (fragments_.empty()) {
        fragments_.push_back(joinLines(lines.begin(), bodyBegin));
        fragments_.push_back(joinLines(bodyEnd, lines.end()));
    }
    auto body = joinLines(bodyBegin, bodyEnd);
    const auto length = body.size();
    // Inserting at position 1, right after the opening, puts the newest output first.
    fragments_.insert(fragments_.begin() + 1, std::move(body));
    return length;
}

std::string MergedProfile::text() const {
    return joinLines(fragments_.begin(), fragments_.end());
}

}  // namespace kelvane::agent
