#pragma once
// Little helpers shared by the ATA decoders: little-endian fields of a 512-byte sector,
// printf-style formatting into a std::string, and dictionary insertion by key view.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace kelvane::driveaccess::detail {

using Bytes = std::span<const std::uint8_t>;

inline std::uint16_t le16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t le32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}
inline std::uint64_t le64(Bytes b, std::size_t at) {
    return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}
// Word n of an IDENTIFY sector (256 little-endian words).
inline std::uint16_t word(Bytes b, std::size_t n) {
    return le16(b, 2 * n);
}

// printf into a string, through a buffer as large as the output needs.
[[gnu::format(printf, 1, 2)]] inline std::string format(const char* fmt, ...) {
    char small[128];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

inline void set(Dictionary& d, std::string_view key, Value v) {
    d.insert_or_assign(std::string(key), std::move(v));
}

// NSString intValue: leading blanks, an optional sign, digits; 0 when there are none;
// clamped to the 32-bit range.
std::int32_t leadingInt(std::string_view text);

}  // namespace kelvane::driveaccess::detail
