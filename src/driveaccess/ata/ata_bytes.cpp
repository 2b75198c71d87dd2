/*
 * Implements leadingInt, which reads the integer at the start of a text, stopping at the first
 * non-digit and clamping to the signed 32-bit range.
 */
#include "driveaccess/ata/ata_bytes.h"

#include <limits>

namespace kelvane::driveaccess::detail {

std::int32_t leadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // The limit is one past INT32_MAX, so "-2147483648" negates to exactly INT32_MIN. Larger
    // magnitudes stop growing here and cannot overflow the 64-bit accumulator.
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) value = -value;
    // For example, "99999999999" caps at 2147483648 and returns 2147483647, while " -42abc"
    // returns -42 and "-" alone returns 0.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace kelvane::driveaccess::detail
