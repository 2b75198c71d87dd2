#pragma once
// The two facts about drive names that differ between worlds: the whole disk a partition
// belongs to, and the unit number that orders drives in menus.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform {

class DriveNaming {
  public:
    virtual ~DriveNaming() = default;
    // "disk4s2" → "disk4" (sim); "sda1" → "sda", "nvme0n1p2" → "nvme0n1" (linux).
    virtual std::string wholeDiskName(std::string_view bsdName) const = 0;
    // The number menus sort drives by: "disk4" → 4 (sim); the kernel's diskseq (linux).
    virtual std::optional<std::int64_t> unitNumber(std::string_view wholeDiskName) const = 0;
};

}  // namespace kelvane::platform
