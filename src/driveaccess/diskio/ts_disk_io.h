#pragma once
// tsDiskIO: scans a system log for the disk input/output errors that the drive maker's companion
// agent ("zpt_agent") writes there, and sums them up per disk as a pass/fail test result.
//
// It keeps no state: every scan reads the log afresh, line by line, so a log of any size costs
// a fixed amount of memory (plus the errors found). A missing or unreadable log is an empty one,
// and an empty file has no lines; otherwise "totalLines" counts the pieces between line feeds,
// the empty one after a final line feed included. The log's bytes are taken as they are: a byte
// that is not ASCII never hides the rest of the file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "driveaccess/diskio/io_error_record.h"
#include "driveaccess/diskio/io_scan_result.h"
#include "foundation/value.h"

namespace kelvane::driveaccess::diskio {

class TsDiskIO {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `systemLog` is the file to scan: the platform's system log file (Paths::systemLogFile())
    // unless a caller wants another. `clock` dates the scan.
    explicit TsDiskIO(std::filesystem::path systemLog, Clock clock = std::chrono::system_clock::now);

    // The error record of one log line, or nothing when the line is not such an error.
    static std::optional<IoErrorRecord> parseIOerror(std::string_view line);

    // The scan, typed.
    IoScanResult scan() const;
    // The scan as the seven-key result ("testDate", "testResult", "isPass", "totalLines",
    // "totalErrors", "errors", "errordict").
    Value diskIOStatus() const;

    const std::filesystem::path& systemLog() const { return systemLog_; }

  private:
    std::filesystem::path systemLog_;
    Clock clock_;
};

}  // namespace kelvane::driveaccess::diskio
