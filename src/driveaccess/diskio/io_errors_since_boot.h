#pragma once
// For a drive's detail ("I/O errors since boot: N"): how many failed requests the kernel has
// reported for one whole disk since the computer started.
//
//     auto kernel = linux_::makeLinuxKernelMessages();  // the journal, or kern.log without one
//     const auto n = ioErrorsSinceBoot(*kernel, *platform.driveNaming, "sda");
//     if (n) detail.push_back(ioErrorsSinceBootLine(*n));  // nothing when no log could be read
//
// It reads the current boot's kernel messages afresh on every call (a few milliseconds on a
// typical journal), so call it when the detail is built, not in a tight loop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drive_naming.h"
#include "platform/kernel_messages.h"

namespace kelvane::driveaccess::diskio {

// `disk` is a whole disk's name; a partition's name counts its disk's errors.
std::optional<std::uint64_t> ioErrorsSinceBoot(platform::KernelMessages& messages,
                                               const platform::DriveNaming& naming, std::string_view disk);

// "I/O errors since boot: N".
std::string ioErrorsSinceBootLine(std::uint64_t count);

}  // namespace kelvane::driveaccess::diskio
