#pragma once
// Drive information gathering (`infoDrive:`): turns a BSD name into the record of its whole
// disk — identity, connection, partition scheme, volumes, SMART capability, the attribute
// table of a SMART reading and the life remaining — or refuses the drive (disk images,
// synthesized containers and anything without a known partition scheme).
//
// Stateless: every call reads the registry and Disk Arbitration afresh, so calls may come from
// several threads at once as long as the readers allow it (see smart_readers.h). Every registry
// object it obtains is released before it returns.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/smart_readers.h"
#include "foundation/value.h"
#include "platform/disk_arbitration.h"
#include "platform/drive_naming.h"
#include "platform/registry.h"

namespace kelvane::agent {

class DriveInfo {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    DriveInfo(platform::Registry& registry, platform::DiskArbitration& diskArbitration,
              platform::DriveNaming& naming, SmartReaders& readers, Clock clock);

    // The record of the whole disk that bsd names (the whole disk or any of its slices);
    // nullopt when there is no such drive or the agent does not show it.
    std::optional<Dictionary> infoDrive(std::string_view bsd);

    // The same, with a one-line reason when there is no record; for tools.
    struct Outcome {
        std::optional<Dictionary> record;
        std::string refusal;  // empty when there is a record
    };
    Outcome describeDrive(std::string_view bsd);

    // `enumerateVolumesDrive:` (see volumes.h).
    Array enumerateVolumesDrive(std::string_view wholeDiskBsd);

  private:
    platform::Registry& registry_;
    platform::DiskArbitration& diskArbitration_;
    platform::DriveNaming& naming_;
    SmartReaders& readers_;
    Clock clock_;
};

}  // namespace kelvane::agent
