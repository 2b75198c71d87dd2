#pragma once
// One disk input/output error found in a log: when, on which disk, and what was said.

#include <string>

#include "foundation/value.h"

namespace kelvane::driveaccess::diskio {

struct IoErrorRecord {
    std::string time;   // the log's own time stamp, e.g. "Dec 12 10:00:00"
    std::string disk;   // the whole disk's name, e.g. "disk2" or "sda"
    std::string error;  // the message from the error text on
};

// The three-key dictionary "time", "disk", "error".
Value toValue(const IoErrorRecord& record);

}  // namespace kelvane::driveaccess::diskio
