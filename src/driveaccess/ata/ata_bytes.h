#pragma once
// Little helpers shared by the ATA decoders: the sector's little-endian fields (from the
// protocol layer), printf-style formatting into a std::string, and dictionary insertion by key
// view.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "foundation/value.h"
#include "protocol/bytes.h"

namespace kelvane::driveaccess::detail {

using protocol::Bytes;
using protocol::le16;
using protocol::le32;
using protocol::le64;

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
