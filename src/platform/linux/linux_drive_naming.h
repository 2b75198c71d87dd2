#pragma once
// Linux keeps the kernel's names (sda, nvme0n1) as the drives' BSD names. A partition's whole
// disk comes from sysfs; menus order drives by the kernel's disk sequence number, which grows
// with every disk the kernel ever attached and so never repeats within a boot.

#include <filesystem>

#include "platform/drive_naming.h"
#include "platform/linux/sysfs.h"

namespace kelvane::platform::linux_ {

class LinuxDriveNaming : public DriveNaming {
  public:
    explicit LinuxDriveNaming(std::filesystem::path sysfsRoot = "/sys");
    std::string wholeDiskName(std::string_view bsdName) const override;
    std::optional<std::int64_t> unitNumber(std::string_view wholeDiskName) const override;

  private:
    Sysfs sysfs_;
};

}  // namespace kelvane::platform::linux_
