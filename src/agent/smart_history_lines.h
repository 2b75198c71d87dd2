#pragma once
// The texts of a history file for one reading of a drive: the three header lines and the row.
//
// Each line has two halves of N + 1 fields for N attributes: the left half for normalised
// values, the right half for raw values. The attributes are in ascending order of their
// number, compared ignoring case with digit runs by value ("9" before "12" before "173").
//   line 1: time,<numbers>,time,<numbers>
//   line 2: ,<names>,,<names>
//   line 3: ,<thresholds>,,<raw formats>
//   row:    <stamp>,<values>,<stamp>,<raw values>
// Fields are neither quoted nor escaped, so every "," and line break is taken out of the field
// texts (a raw value such as "1,234" is written 1234); otherwise one field would become two
// and the row would no longer line up with its header.

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace kelvane::agent {

struct HistoryLines {
    // Left halves (the right half of each line repeats or mirrors them).
    std::string numbers;     // "time" and the attribute numbers
    std::string names;       // "" and the attribute names
    std::string thresholds;  // "" and the thresholds
    std::string rawFormats;  // "" and the raw-value format names
    std::string values;      // the stamp and the normalised values
    std::string rawValues;   // the stamp and the raw values

    std::string numbersLine() const { return numbers + "," + numbers; }
    std::string namesLine() const { return names + "," + names; }
    std::string limitsLine() const { return thresholds + "," + rawFormats; }
    // The three header lines, each ended by "\n".
    std::string header() const { return numbersLine() + "\n" + namesLine() + "\n" + limitsLine() + "\n"; }
    // One row, ended by "\n".
    std::string row() const { return values + "," + rawValues + "\n"; }
};

// `attributes` is the record's "vsaDict" (nullptr: no attributes).
HistoryLines buildHistoryLines(const Dictionary* attributes, std::string_view stamp);

// The number of ","-separated fields of a line.
std::size_t fieldCount(std::string_view line);

}  // namespace kelvane::agent
