#pragma once
// The NVMe Error Information log page (log identifier 01h), 64 bytes per entry.

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/value.h"

namespace kelvane::driveaccess {

inline constexpr std::size_t kErrorLogEntrySize = 64;
// The reader's buffer: room for 256 entries ("elpe" is a byte, so at most 255 are asked for).
inline constexpr std::size_t kErrorLogBufferSize = 256 * kErrorLogEntrySize;

// The double words to ask for when reading `entries` entries: 16 per entry.
std::uint32_t errorLogDoubleWords(std::uint8_t entries);

// "errorLog": one dictionary per entry 0 .. entries-1 whose error count is not 0, in order.
// Entries that do not fit the buffer are not read. Number types: "errorCount" and "lba" u64,
// "sqid" u16; the rest text ("cmdid", "status", "pel" "%04x", "nsid" "%08x", "vsia" "%02x").
Array errorLogEntries(std::span<const std::uint8_t> log, std::uint8_t entries);

}  // namespace kelvane::driveaccess
