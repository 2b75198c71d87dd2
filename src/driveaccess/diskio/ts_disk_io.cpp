#include "driveaccess/diskio/ts_disk_io.h"

#include <system_error>

#include "driveaccess/diskio/ignore_case_search.h"
#include "foundation/files/line_reader.h"
#include "foundation/text/regex.h"
#include "foundation/time/local_time.h"

namespace kelvane::driveaccess::diskio {
namespace {

// A syslog time stamp, the companion agent's name with its process id, a disk name with one or
// two digits, and the error text. Groups: time, disk, error.
constexpr std::string_view kErrorLinePattern =
    R"(^(?<time>[a-z]{3}\s+\d{1,2}\s+\d{2}:\d{2}:\d{2}).+zpt_agent\[\d{1,5}]:\s+.+(?<disk>disk\d{1,2}):\s+(?<error>.*I/O\s+error.*))";

const text::Regex& errorLinePattern() {
    static const text::Regex pattern(kErrorLinePattern, text::RegexOption::CaseInsensitive);
    return pattern;
}

// The cheap test that comes before the pattern: the line must name the agent and a disk, say
// "I/O error." with its full stop, and must not carry "null" (the agent's placeholder for a
// disk it could not name).
class ErrorLineFilter {
  public:
    bool keeps(std::string_view line) const {
        return agent_.foundIn(line) && error_.foundIn(line) && disk_.foundIn(line) && !null_.foundIn(line);
    }

  private:
    IgnoreCaseNeedle agent_{"zpt_agent"};
    IgnoreCaseNeedle disk_{"disk"};
    IgnoreCaseNeedle error_{"I/O error."};
    IgnoreCaseNeedle null_{"null"};
};

}  // namespace

TsDiskIO::TsDiskIO(std::filesystem::path systemLog, Clock clock)
    : systemLog_(std::move(systemLog)), clock_(std::move(clock)) {}

std::optional<IoErrorRecord> TsDiskIO::parseIOerror(std::string_view line) {
    const auto match = errorLinePattern().firstMatch(line);
    if (!match || match->text.empty()) return std::nullopt;
    IoErrorRecord record;
    record.time = match->group(1).value_or("");
    record.disk = match->group(2).value_or("");
    record.error = match->group(3).value_or("");
    return record;
}

IoScanResult TsDiskIO::scan() const {
    static const ErrorLineFilter filter;
    IoScanResult result;
    std::error_code unreadable;  // an unreadable log counts as an empty one
    const auto lines = files::forEachLine(
        systemLog_,
        [&](std::string_view line) {
            if (!filter.keeps(line)) return;
            if (auto record = parseIOerror(line)) result.errors.push_back(std::move(*record));
        },
        unreadable);
    if (!lines) return IoScanResult{};
    result.totalLines = *lines;
    return result;
}

Value TsDiskIO::diskIOStatus() const {
    return toValue(scan(), timefmt::formatLocalTime(clock_(), 0));
}

}  // namespace kelvane::driveaccess::diskio
