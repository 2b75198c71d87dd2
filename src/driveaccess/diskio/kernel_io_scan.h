#pragma once
// The I/O error scan over the kernel's own messages: the same seven-key result as the system-log
// scan, with each message's time and the whole disk's name as `naming` gives it ("sda" for a
// message about "sda1", "nvme0n1" for one about the multipath controller path "nvme0c1n1").
//
// "totalLines" counts the kernel messages read. When no message store can be read at all, the
// scan gives nothing and the seven-key result is that of an empty log, as for a missing system
// log file.

#include <chrono>
#include <optional>
#include <string_view>

#include "driveaccess/diskio/io_scan_result.h"
#include "foundation/value.h"
#include "platform/drive_naming.h"
#include "platform/kernel_messages.h"

namespace kelvane::driveaccess::diskio {

std::optional<IoScanResult> scanKernelMessages(platform::KernelMessages& messages,
                                               const platform::DriveNaming& naming,
                                               platform::KernelMessageSpan span);

Value kernelIoStatus(platform::KernelMessages& messages, const platform::DriveNaming& naming,
                     platform::KernelMessageSpan span, std::chrono::system_clock::time_point now);

}  // namespace kelvane::driveaccess::diskio
