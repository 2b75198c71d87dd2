#pragma once
// A whole disk's raw SMART answers of one read, as a recorded drive folder holds them: each
// file's bytes under its name ("identify.bin", "smart-data.bin", "log-06.bin", "health.bin", …),
// "return-status", the connection's "interface" version, and a "status" dictionary with every
// operation's status ("open" first). Nothing is decoded: whoever asked does that. The privileged
// helper serves these to ordinary users' agents; the diagnostic report keeps them for support.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"
#include "platform/drive_plugins.h"
#include "platform/registry.h"

namespace kelvane::driveaccess {

inline constexpr std::string_view kAtaCapability = "SMART Capable";
inline constexpr std::string_view kNvmeCapability = "NVMe SMART Capable";

// Whether `name` is a whole disk the registry has now: a partition, a path or a name with a
// leading dot is not.
bool isWholeDisk(platform::Registry& registry, const std::string& name);

// The node above a whole disk's media that carries `capability`, as the readers look for it;
// kNoObject when there is none. The caller releases it.
platform::RegistryObject smartNodeOf(platform::Registry& registry, const std::string& disk,
                                     std::string_view capability);

Dictionary readAtaAnswers(platform::Registry& registry, platform::DrivePlugins& plugins,
                          const std::string& disk);
Dictionary readNvmeAnswers(platform::Registry& registry, platform::DrivePlugins& plugins,
                           const std::string& disk);

// An NVMe disk's Device Self-test log (log page 06h, 564 bytes) when its controller offers the
// command (Identify's OACS bit 4); nullopt when it does not, or the read fails. The health
// reading does not need it; a recording of the drive keeps it for the window's self-test page.
std::optional<std::vector<std::uint8_t>> readNvmeSelfTestLog(platform::Registry& registry,
                                                             platform::DrivePlugins& plugins,
                                                             const std::string& disk);

// The status an answer gives for `operation` ("open", "SMARTReadData", …); kIOReturnError when
// the answers hold none.
platform::IOReturn answerStatus(const Dictionary& answers, const std::string& operation);

}  // namespace kelvane::driveaccess
