#pragma once
// The 512-byte sector every ATA SMART data-in command transfers, and the checksum its last byte
// carries.

#include <array>
#include <cstdint>
#include <numeric>

#include "protocol/bytes.h"

namespace kelvane::protocol {

using Sector = std::array<std::uint8_t, 512>;

// SMART data, thresholds, logs and IDENTIFY end in a checksum byte chosen so that the 512 bytes
// sum to zero modulo 256; any other sum means the sector was damaged on its way.
inline bool sectorChecksumOk(Bytes sector) {
    return (std::accumulate(sector.begin(), sector.end(), 0u) & 0xFFu) == 0;
}

}  // namespace kelvane::protocol
