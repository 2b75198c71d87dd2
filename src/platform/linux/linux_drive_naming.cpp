/*
 * Answers drive naming questions from sysfs: a name's whole disk comes from the block device
 * helpers, and a disk's unit number is its disk sequence number.
 */
#include "platform/linux/linux_drive_naming.h"

#include "platform/linux/block_device.h"

namespace kelvane::platform::linux_ {

LinuxDriveNaming::LinuxDriveNaming(std::filesystem::path sysfsRoot) : sysfs_(std::move(sysfsRoot)) {}

std::string LinuxDriveNaming::wholeDiskName(std::string_view bsdName) const {
    return linux_::wholeDiskName(sysfs_, bsdName);
}

std::optional<std::int64_t> LinuxDriveNaming::unitNumber(std::string_view wholeDiskName) const {
    auto device = readBlockDevice(sysfs_, wholeDiskName);
    // Kernels before 5.15 have no disk sequence numbers.
    return device ? device->diskseq : std::nullopt;
}

}  // namespace kelvane::platform::linux_
