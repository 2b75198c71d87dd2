#include "driveaccess/diskio/kernel_io_error.h"

#include <string>

#include "foundation/text/regex.h"

namespace kelvane::driveaccess::diskio {
namespace {

// Optional caller prefix, the error kind, the disk as the kernel names it ("?" when the request
// had no disk: nothing to attribute), the sector, and whatever the kernel version adds.
const text::Regex& requestErrorPattern() {
    static const text::Regex r(
        R"(^(?:\w+: )?((?:I/O|critical medium|critical target|recoverable transport|timeout|protection))"
        R"( error, dev ([^\s,?]+), sector \d+.*)$)");
    return r;
}

}  // namespace

std::optional<IoErrorRecord> parseKernelIoError(std::string_view message, std::string_view time) {
    if (message.find("error, dev ") == std::string_view::npos) return std::nullopt;  // the cheap test
    const auto match = requestErrorPattern().firstMatch(message);
    if (!match) return std::nullopt;
    IoErrorRecord record;
    record.time = std::string(time);
    record.disk = match->group(2).value_or("");
    record.error = match->group(1).value_or("");
    return record;
}

}  // namespace kelvane::driveaccess::diskio
