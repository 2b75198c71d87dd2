/*
 * Counts one disk's kernel-reported I/O errors for the current boot and formats that count as a
 * detail line.
 */
#include "driveaccess/diskio/io_errors_since_boot.h"

#include "driveaccess/diskio/kernel_io_scan.h"

namespace kelvane::driveaccess::diskio {

std::optional<std::uint64_t> ioErrorsSinceBoot(platform::KernelMessages& messages,
                                               const platform::DriveNaming& naming, std::string_view disk) {
    const auto scan = scanKernelMessages(messages, naming, platform::KernelMessageSpan::CurrentBoot);
    // When no message store can be read, the result is nothing rather than a count of zero.
    if (!scan) return std::nullopt;
    // The name goes through the same whole-disk mapping the scan gives each record, so "sda1"
    // counts the errors of sda.
    return scan->errorsOn(naming.wholeDiskName(disk));
}

std::string ioErrorsSinceBootLine(std::uint64_t count) {
    return "I/O errors since boot: " + std::to_string(count);
}

}  // namespace kelvane::driveaccess::diskio
