#pragma once
// 32-bit platform status codes, as the drive readers return them (0 = success). The values are
// the I/O Kit return codes the rest of the system and its logs speak of.

#include <cstdint>
#include <string>

namespace kelvane::platform {

using IOReturn = std::uint32_t;

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = 0xE00002BC;  // general error
inline constexpr IOReturn kIOReturnNoMemory = 0xE00002BD;
inline constexpr IOReturn kIOReturnBadArgument = 0xE00002C2;
inline constexpr IOReturn kIOReturnNoDevice = 0xE00002C0;  // no such device
inline constexpr IOReturn kIOReturnNotPrivileged = 0xE00002C1;
inline constexpr IOReturn kIOReturnUnsupported = 0xE00002C7;
inline constexpr IOReturn kIOReturnIOError = 0xE00002CA;
inline constexpr IOReturn kIOReturnNotPermitted = 0xE00002E2;
inline constexpr IOReturn kIOReturnTimeout = 0xE00002D6;
inline constexpr IOReturn kIOReturnNotResponding = 0xE00002ED;
inline constexpr IOReturn kIOReturnDeviceError = 0xE00002EF;  // the device reported an error (ATA ABORT)

// "0xe00002c0"-style text for messages.
std::string ioReturnText(IOReturn status);

}  // namespace kelvane::platform
