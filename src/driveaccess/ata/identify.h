#pragma once
// The IDENTIFY DEVICE sector turned into display-ready drive facts.

#include <cstdint>
#include <span>
#include <string>

#include "foundation/value.h"
#include "platform/drive_plugins.h"
#include "protocol/ata_identify.h"

namespace kelvane::driveaccess {

using protocol::identifyPassesIntegrity;

// `identifyDevice`: the IDENTIFY dictionary ("ataVersion", "Device Model", ..., "Error
// Logging"). Never fails. The text fields are swapped in a copy, never in the sector itself,
// so decoding the same sector twice gives the same result.
Dictionary identifyDevice(const platform::Sector& identity);

// `stringFromCStringSwapped:length:`: swaps each 16-bit word of the field (none when it is
// shorter than 2 bytes), reads it as UTF-8 (invalid UTF-8 becomes a single blank), cuts at the
// first NUL and trims white space and line ends from both ends.
std::string stringFromCStringSwapped(std::span<const std::uint8_t> field);

// `ataVersionMajor:minor:`: major is the bit number of the highest standard (−1: none),
// minor the word 81 code.
std::string ataVersionMajorMinor(int major, std::uint16_t minor);

// `binaryString:length:`: bits length−1 … 0 of value as "1"/"0", most significant first.
std::string binaryString(std::uint64_t value, int length);

// Pieces of identifyDevice, exposed for their tables of cases.
std::string ataTransportType(std::uint16_t word222, std::uint16_t word76, std::uint16_t word77);
std::string wwnText(const std::uint16_t words108to115[8]);

}  // namespace kelvane::driveaccess
