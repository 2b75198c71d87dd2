#pragma once
// Off-line collection, self-test and SMART capabilities and the polling times of the
// SMART READ DATA sector, with the display tables "capArray" and "selftests".

#include <cstdint>
#include <string>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// `capabilities`: identify is the IDENTIFY dictionary of the same read (or whatever holds its
// keys); rows 6–8 of "capArray" take their flags from it, an absent flag counting as false.
Dictionary capabilities(const platform::Sector& smartData, const Dictionary& identify);

// Names shared with the self-test code.
std::string offlineCollectionStatusName(std::uint8_t byte362);
std::string selfTestStatusName(unsigned statusNibble);  // byte 363 bits 7:4
// 100 − 10 × (bits 3:0), modulo 256.
std::uint8_t selfTestPercentage(std::uint8_t byte363);
// The extended polling time: byte 373, or bytes 375–376 when byte 373 is 0xFF.
std::uint16_t extendedPollingMinutes(const platform::Sector& smartData);
// "timeToComplete" of a polling time in minutes ("N/A", "2 minutes", "  1 hour, 1 minute").
std::string timeToComplete(unsigned minutes);

}  // namespace kelvane::driveaccess
