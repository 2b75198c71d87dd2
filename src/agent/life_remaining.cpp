/*
 * Finds a drive's life remaining from its attribute dictionary: each entry's key number and
 * lower-cased name are matched against the table of life attributes, the qualifying entries are
 * gathered, and the one with the highest priority gives the percentage.
 */
#include "agent/life_remaining.h"

#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "agent/drive_record_keys.h"

namespace kelvane::agent {

namespace {

struct LifeAttribute {
    int number;
    std::initializer_list<std::string_view> names;  // lower case, matched whole
    // Set for attribute 6 alone, which counts only when the caller reports the NVMe property.
    bool onlyWithNvmeProperty;
};

// In order of priority.
const std::array<LifeAttribute, 5> kLifeAttributes{{
    {6, {"percentleft"}, true},
    {173,
     {"erase count", "average erase count", "average pe cycles tlc", "maximum average erase count",
      "average block-erase count", "average write/erase count", "wear leveling count", "unknown"},
     false},
    {177, {"wear leveling count"}, false},
    {167, {"average erase count", "unknown"}, false},
    {231, {"ssd life left"}, false},
}};

// Lower-cases with ICU's root locale, so names compare whole whatever case the drive reports them
// in.
std::string lowerCased(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The attribute number of a "vsaDict" key, read the way a decimal text is read as an integer:
// leading blanks and a sign allowed, digits up to the first other character, 0 without any.
std::int64_t keyNumber(std::string_view key) {
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.remove_prefix(1);
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    std::int64_t number = 0;
    // A failed parse leaves number at 0, so a key without digits matches no life attribute.
    std::from_chars(key.data(), key.data() + key.size(), number);
    return number;
}

bool qualifies(const LifeAttribute& row, std::int64_t number, const std::string& lowerName,
               bool nvmeProperty) {
    if (row.number != number) return false;
    if (row.onlyWithNvmeProperty && !nvmeProperty) return false;
    for (auto name : row.names)
        if (name == lowerName) return true;
    return false;
}

}  // namespace

std::optional<std::int64_t> lifeRemaining(const Dictionary& vsaDict, bool hasNvmeSmartCapableProperty) {
    // The qualifying entries under their keys; the priority order decides among them.
    std::map<std::string, const Dictionary*, std::less<>> candidates;
    for (const auto& [key, value] : vsaDict) {
        auto entry = value.dictionary();
        if (!entry) continue;
        auto number = keyNumber(key);
        auto name = lowerCased(stringAt(*entry, attribute::kAttributeName));
        for (const auto& row : kLifeAttributes)
            if (qualifies(row, number, name, hasNvmeSmartCapableProperty)) candidates.emplace(key, entry);
    }
    for (const auto& row : kLifeAttributes) {
        // Candidates are looked up by the plain decimal text of the number, so only an entry kept
        // under exactly that key is taken.
        auto found = candidates.find(std::to_string(row.number));
        if (found == candidates.end()) continue;
        const Dictionary& entry = *found->second;
        auto readInt = [&](std::string_view key) {
            auto v = find(entry, key);
            // A missing value or threshold reads as 0.
            return v ? v->toInt64(0) : 0;
        };
        std::int64_t v = readInt(attribute::kValue);
        std::int64_t t = readInt(attribute::kThreshold);
        // For example, v 200 with t 100 gives 100, v 150 with t 0 gives 75, and v 97 with t 10
        // stays 97.
        return (t >= 100 || v > 100) ? v / 2 : v;
    }
    return std::nullopt;
}

}  // namespace kelvane::agent
