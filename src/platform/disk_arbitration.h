#pragma once
// Disk descriptions keyed by the "DA…" names the drive code reads ("DAMediaWhole",
// "DAMediaContent", "DAVolumeName", "DADeviceProtocol", …).

#include <optional>
#include <string_view>

#include "foundation/value.h"

namespace kelvane::platform {

class DiskArbitration {
  public:
    virtual ~DiskArbitration() = default;
    // The description of the disk or partition with this BSD name; nullopt when there is none.
    virtual std::optional<Dictionary> copyDescription(std::string_view bsdName) = 0;
};

}  // namespace kelvane::platform
