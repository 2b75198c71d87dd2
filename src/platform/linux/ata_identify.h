#pragma once
// libata publishes a copy of each device's IDENTIFY data in sysfs as text ("0040 3fff …", one
// hex word per field), readable without privileges. Read back into the sector the drive sent,
// it is decoded like any other (protocol/ata_identify.h).

#include <optional>
#include <string_view>

#include "protocol/ata_identify.h"

namespace kelvane::platform::linux_ {

using protocol::AtaIdentity;
using protocol::decodeAtaIdentity;

// 256 hexadecimal words separated by blanks, as the 512-byte sector they stand for; nullopt
// when the text holds anything else.
std::optional<protocol::Sector> parseIdentifyText(std::string_view text);

}  // namespace kelvane::platform::linux_
