#pragma once
// Little-endian field access and the "%0Nx" renderings shared by the NVMe decoders. Every
// multi-byte field of the NVMe structures is little-endian (NVM Express Base Specification).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kelvane::driveaccess::nvme_bytes {

// The unsigned little-endian value of bytes [offset, offset + width) of the buffer; width ≤ 8.
// The caller guarantees the range lies inside the buffer (all offsets are fixed by the tables).
inline std::uint64_t readLE(std::span<const std::uint8_t> buffer, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | buffer[offset + i];
    return value;
}

inline std::uint8_t u8At(std::span<const std::uint8_t> b, std::size_t offset) {
    return b[offset];
}
inline std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::uint16_t>(readLE(b, offset, 2));
}
inline std::uint32_t u24At(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::uint32_t>(readLE(b, offset, 3));
}
inline std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::uint32_t>(readLE(b, offset, 4));
}
inline std::uint64_t u64At(std::span<const std::uint8_t> b, std::size_t offset) {
    return readLE(b, offset, 8);
}

// Lower-case hexadecimal with at least `digits` digits: the "%02x", "%04x", "%06x" and "%08x"
// forms of the dictionary's hexadecimal text fields.
inline std::string hexText(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace kelvane::driveaccess::nvme_bytes
