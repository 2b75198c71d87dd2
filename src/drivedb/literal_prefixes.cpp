#include "drivedb/literal_prefixes.h"

namespace kelvane::drivedb {

namespace {

constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
constexpr std::string_view kQuantifiers = "?*+{";

bool isPlain(char c) {
    return static_cast<unsigned char>(c) < 0x80 && kSpecial.find(c) == std::string_view::npos;
}

// The pattern split at its top-level "|"; nothing when its brackets do not balance.
std::vector<std::string_view> topLevelAlternatives(std::string_view pattern) {
    std::vector<std::string_view> alternatives;
    int groups = 0, sets = 0;  // open "(" and "[" (ICU sets nest)
    std::size_t start = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            ++i;  // the escaped character is no bracket and no "|"
        } else if (sets > 0) {
            if (c == '[') ++sets;
            if (c == ']') --sets;
        } else if (c == '[') {
            ++sets;
        } else if (c == '(') {
            ++groups;
        } else if (c == ')') {
            if (--groups < 0) return {};
        } else if (c == '|' && groups == 0) {
            alternatives.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    if (groups != 0 || sets != 0) return {};
    alternatives.push_back(pattern.substr(start));
    return alternatives;
}

std::string_view plainStart(std::string_view alternative) {
    std::size_t end = 0;
    while (end < alternative.size() && isPlain(alternative[end])) ++end;
    if (end < alternative.size() && kQuantifiers.find(alternative[end]) != std::string_view::npos && end > 0)
        --end;  // "AB?" demands only "A"
    return alternative.substr(0, end);
}

}  // namespace

std::vector<std::string> literalPrefixes(std::string_view pattern) {
    // Inside \Q…\E every character is plain, brackets and "|" included: not worth reading.
    if (pattern.find("\\Q") != std::string_view::npos) return {};
    std::vector<std::string> prefixes;
    for (std::string_view alternative : topLevelAlternatives(pattern)) {
        const std::string_view start = plainStart(alternative);
        if (start.empty()) return {};
        prefixes.emplace_back(start);
    }
    return prefixes;
}

}  // namespace kelvane::drivedb
