#pragma once
// What one scan of a log found, and its rendering as the seven-key scan result.
//
// Records are added in log order, oldest first. The rendering lists them newest first and keeps,
// per disk, the time of its oldest error and the number of its errors.

#include <cstdint>
#include <string>
#include <vector>

#include "driveaccess/diskio/io_error_record.h"
#include "foundation/value.h"

namespace kelvane::driveaccess::diskio {

struct IoScanResult {
    std::uint64_t totalLines = 0;       // every line of the log, not only the matching ones
    std::vector<IoErrorRecord> errors;  // oldest first

    bool passed() const { return errors.empty(); }
    // How many of the errors name this disk.
    std::uint64_t errorsOn(std::string_view disk) const;
};

// "testDate" (the scan's local time stamp), "testResult", "isPass", "totalLines",
// "totalErrors", "errors" (newest first) and "errordict".
Value toValue(const IoScanResult& result, const std::string& testDate);

}  // namespace kelvane::driveaccess::diskio
