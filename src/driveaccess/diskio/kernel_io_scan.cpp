/*
 * Passes each kernel message in a span through the failed-request parser, maps each hit's device
 * to its whole disk, and keeps the hits in the order forEach delivers them. kernelIoStatus renders
 * that scan, dated by the given time, as the seven-key result.
 */
#include "driveaccess/diskio/kernel_io_scan.h"

#include "driveaccess/diskio/kernel_io_error.h"
#include "foundation/time/local_time.h"

namespace kelvane::driveaccess::diskio {

std::optional<IoScanResult> scanKernelMessages(platform::KernelMessages& messages,
                                               const platform::DriveNaming& naming,
                                               platform::KernelMessageSpan span) {
    IoScanResult result;
    const auto count = messages.forEach(span, [&](const platform::KernelMessage& message) {
        auto record = parseKernelIoError(message.text, message.time);
        if (!record) return;
        // Mapping the name here gives errorsOn and the per-disk summary one name per disk, so
        // "sda1" and "sda" both count under "sda".
        record->disk = naming.wholeDiskName(record->disk);
        result.errors.push_back(std::move(*record));
    });
    // forEach returns no count when no store could be read, and that becomes nothing rather than
    // an empty result.
    if (!count) return std::nullopt;
    result.totalLines = *count;
    return result;
}

Value kernelIoStatus(platform::KernelMessages& messages, const platform::DriveNaming& naming,
                     platform::KernelMessageSpan span, std::chrono::system_clock::time_point now) {
    // An unreadable store renders as an empty, passing scan with zero lines.
    return toValue(scanKernelMessages(messages, naming, span).value_or(IoScanResult{}),
                   timefmt::formatLocalTime(now, 0));
}

}  // namespace kelvane::driveaccess::diskio
