#pragma once
// Disk descriptions for Linux disks and partitions, keyed like the drive code expects
// ("DAMediaWhole", "DAMediaContent", "DAVolumeName", …), from sysfs, the contents probe (udev
// or libblkid) and the mount table.

#include <filesystem>
#include <memory>

#include "platform/disk_arbitration.h"
#include "platform/linux/block_contents.h"
#include "platform/linux/sysfs.h"

namespace kelvane::platform::linux_ {

struct LinuxDiskArbitrationOptions {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::shared_ptr<ContentsProbe> contents;  // null: no volume facts
};

class LinuxDiskArbitration : public DiskArbitration {
  public:
    explicit LinuxDiskArbitration(LinuxDiskArbitrationOptions options);
    std::optional<Dictionary> copyDescription(std::string_view bsdName) override;

  private:
    LinuxDiskArbitrationOptions options_;
    Sysfs sysfs_;
};

}  // namespace kelvane::platform::linux_
