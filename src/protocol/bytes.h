#pragma once
// Little-endian fields of the buffers drives answer with. Every multi-byte field of the ATA
// sectors and of the NVMe structures is stored least significant byte first. The caller
// guarantees the field lies inside the buffer: every offset comes from a fixed layout.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::protocol {

using Bytes = std::span<const std::uint8_t>;

// The unsigned value of bytes [offset, offset + width); width ≤ 8.
inline std::uint64_t readLE(Bytes buffer, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | buffer[offset + i];
    return value;
}

inline std::uint16_t le16(Bytes buffer, std::size_t offset) {
    return static_cast<std::uint16_t>(readLE(buffer, offset, 2));
}
inline std::uint32_t le24(Bytes buffer, std::size_t offset) {
    return static_cast<std::uint32_t>(readLE(buffer, offset, 3));
}
inline std::uint32_t le32(Bytes buffer, std::size_t offset) {
    return static_cast<std::uint32_t>(readLE(buffer, offset, 4));
}
inline std::uint64_t le64(Bytes buffer, std::size_t offset) {
    return readLE(buffer, offset, 8);
}

}  // namespace kelvane::protocol
