#pragma once
// The NVMe Device Self-test log page (log identifier 06h): the operation in progress with its
// completion, and the results of the last twenty tests, newest first.

#include <cstddef>
#include <cstdint>
#include <span>

#include "driveaccess/selftest_state.h"

namespace kelvane::driveaccess {

inline constexpr std::uint8_t kSelfTestLogPage = 0x06;
inline constexpr std::size_t kSelfTestLogSize = 564;  // 4 bytes, then 20 results of 28 bytes

// A shorter buffer is decoded as far as it goes: whole results only.
SelfTestState nvmeSelfTestState(std::span<const std::uint8_t> log);

}  // namespace kelvane::driveaccess
