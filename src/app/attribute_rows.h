#pragma once
// A drive's SMART attributes as rows of a table, and an NVMe drive's health log in people's
// units, decided from the record's "vsaDict".

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace kelvane::app {

struct AttributeRow {
    std::string id;  // "5"
    std::string name;
    std::string value, worst, threshold;
    std::string raw;         // the formatted raw value
    std::string type;        // "Pre-fail" or "Old age"; "" when the drive does not say
    std::string whenFailed;  // "Never", "In the past", "FAILING NOW"; "" when the drive does not say
    bool failing = false;
};

// The attributes ordered by number (9 before 12 before 173).
std::vector<AttributeRow> attributeRows(const Dictionary& vsaDict);

// An attribute fails when the drive says so ("isNmlFail" / "isRawFail") or its normalised
// value has fallen to a threshold above zero.
bool attributeFailing(const Dictionary& attribute);

struct HealthLine {
    std::string label;
    std::string text;
    bool alarming = false;
};

// The NVMe health log: temperature in °C, data in TB, hours and counts, spare and wear in
// percent, the critical warning spelled out.
std::vector<HealthLine> nvmeHealthLines(const Dictionary& vsaDict);

// The bits of the NVMe critical-warning byte in words; "None" when no bit is set.
std::string criticalWarningText(std::uint64_t bits);

}  // namespace kelvane::app
