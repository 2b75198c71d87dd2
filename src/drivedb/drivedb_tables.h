#pragma once
// The fixed tables of the drive database: firmware-bug descriptions, the shorthand table of
// two-part "-v" presets (fmtDict) and the attribute-name expansions. Built once, constant
// afterwards, safe to read from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/value.h"

namespace kelvane::drivedb {

// firmwarebugDescriptions: "-F" value -> description; nullopt for a value not in the table.
std::optional<std::string_view> firmwareBugDescription(std::string_view value);

struct ShorthandFormat {
    std::string_view fmt;
    std::string_view name;
};
// One row of fmtDict; nullopt for a keyword not in the table.
std::optional<ShorthandFormat> shorthandFormat(std::string_view keyword);
// fmtDict as a dictionary: keyword -> {"fmt", "name"}.
const Dictionary& fmtDict();

struct Expansion {
    std::string_view abbreviation;
    std::string_view expansion;
};
// The 47 pairs in the order they are applied (see expandAttributeName).
const std::vector<Expansion>& expansionsInOrder();

// Name expansion of a "-v" preset's name: two spaces appended, every pair replaces every
// occurrence (left to right, non-overlapping) in the result of the pairs before it, then
// white space and newlines are trimmed.
std::string expandAttributeName(std::string_view name);

}  // namespace kelvane::drivedb
