#pragma once
// The few IDENTIFY DEVICE fields the platform needs to describe a drive (the drive readers decode
// the full sector themselves). libata publishes a copy of each device's IDENTIFY data in sysfs as
// text ("0040 3fff …", one hex word per field), readable without privileges.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform::linux_ {

using IdentifyWords = std::array<std::uint16_t, 256>;

struct AtaIdentity {
    std::string model;                          // words 27–46
    std::string serial;                         // words 10–19
    std::string firmware;                       // words 23–26
    std::optional<std::uint32_t> rotationRate;  // word 217: 1 = solid state, else revolutions per minute
    bool smartSupported = false;                // word 82 bit 0
    bool smartEnabled = false;                  // word 85 bit 0
};

// 256 hexadecimal words separated by blanks; nullopt when the text holds anything else.
std::optional<IdentifyWords> parseIdentifyText(std::string_view text);
// The 512-byte sector as the drive sends it (little-endian words).
IdentifyWords identifyWordsFromSector(const std::uint8_t* sector);
AtaIdentity decodeAtaIdentity(const IdentifyWords& words);

}  // namespace kelvane::platform::linux_
