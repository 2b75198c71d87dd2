#pragma once
// ATA command, subcommand, error-bit and device-state names for the error log.
// Byte-exact, trailing blanks included where the tables have them. None of them fails.

#include <cstdint>
#include <string>

namespace kelvane::driveaccess::ata_names {

// `commandName:`: "undefined %02X" for codes without a row (and for 256 and above).
std::string commandName(unsigned code);
// `command:feature:`: the subcommand name, or "".
std::string commandFeature(int command, int feature);
// `error:`: " NAME" per set bit, ascending; "Unknown" when no bit is set.
std::string error(std::uint8_t errorRegister);
// `state:`: by bits 3:0 ("Reserved %02X" / "Vendor %02X" with the whole byte).
std::string state(std::uint8_t stateByte);
// `status:`: "%02X".
std::string status(std::uint8_t statusByte);

}  // namespace kelvane::driveaccess::ata_names
