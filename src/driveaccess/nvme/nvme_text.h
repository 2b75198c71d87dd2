#pragma once
// Text fields of the NVMe structures (serial number, model, firmware revisions). The bytes are
// meant to be ASCII, but a controller can put anything there, and the result ends up in JSON,
// IPC replies and CSV files that must stay valid UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvane::driveaccess {

// The bytes decoded as UTF-8, byte by byte: every well-formed UTF-8 sequence is kept as it is,
// and every byte that does not start a well-formed sequence (stray continuation bytes,
// truncated, overlong or surrogate sequences, 0xF5..0xFF) stands for the Latin-1 character of
// the same value (0xE9 → "é"). Nothing is dropped and the result is always valid UTF-8.
// NUL bytes are characters like any other (U+0000); only the callers' trimming removes anything.
std::string decodeNvmeText(std::span<const std::uint8_t> bytes);

// Spaces and tabs removed at both ends (not line breaks, not NULs).
std::string_view trimBlanks(std::string_view text);

// decodeNvmeText, then trimBlanks: the form of "sn", "mn" and "fr".
std::string decodeTrimmedNvmeText(std::span<const std::uint8_t> bytes);

}  // namespace kelvane::driveaccess
