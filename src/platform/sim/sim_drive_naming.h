#pragma once
// Drive names of the simulated computer, which uses the original system's names ("disk4",
// "disk4s2", "disk1s5s1").

#include "platform/drive_naming.h"

namespace kelvane::platform::sim {

class SimDriveNaming : public DriveNaming {
  public:
    // Every "disk" is masked as "dizk", an "s" appended, everything from the first "s" on cut
    // off, and the mask undone: "disk4s2" → "disk4", "disk4" → "disk4", "disk1s5s1" → "disk1".
    std::string wholeDiskName(std::string_view bsdName) const override;
    // The digits right after the first "disk": "disk4" → 4, "disk12s1" → 12; nullopt without.
    std::optional<std::int64_t> unitNumber(std::string_view wholeDiskName) const override;
};

}  // namespace kelvane::platform::sim
