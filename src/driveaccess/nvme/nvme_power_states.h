#pragma once
// The power state descriptors of the NVMe Identify Controller structure.

#include <cstddef>
#include <cstdint>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// The descriptor table of the identify structure holds 32 descriptors of 32 bytes (bytes
// 2048-3071); bytes 3072-4095 are vendor specific. An "npss" above 31 claims more states than
// the table holds: the list stops at state 31, so at most 32 states are listed and nothing
// after byte 3071 is read as a descriptor — and nothing past the 4096-byte buffer ever is.
inline constexpr int kMaxPowerStates = 32;
inline constexpr std::size_t kPowerStateTableOffset = 2048;
inline constexpr std::size_t kPowerStateDescriptorSize = 32;

// How many states "powerStates" lists for this "npss": npss + 1, at most kMaxPowerStates.
int powerStateCount(std::uint8_t npss);

// "powerStates": one dictionary per state 0 .. min(npss, 31), in order. Number types: "state"
// and the latencies u32, "mp" and "mps" float (watts; "mps" 0.01 or 0.0001), "nops" u8 (1 for an
// operational state, the inverse of descriptor byte 3 bit 1), "rrt"/"rrl"/"rwt"/"rwl" u8 (whole
// bytes).
Array powerStates(const platform::NvmeIdentifyBuffer& identify, std::uint8_t npss);

}  // namespace kelvane::driveaccess
