#pragma once
// The drive table as a person reads it: one line per drive with its disk, model, serial number,
// connection, life remaining and health, in columns.

#include <string>

#include "foundation/value.h"

namespace kelvane::mainapp {

// Health: "low" at or below the threshold (the agent's low-life alert threshold), "good" above
// it, "unknown" for a drive without a life value.
std::string driveTableText(const Dictionary& drives, int lowLifeThreshold);

// One line about a drive table, for a stream of events: "3 drives: disk0 97%, disk2 -, …".
std::string driveTableSummary(const Dictionary& drives);

}  // namespace kelvane::mainapp
