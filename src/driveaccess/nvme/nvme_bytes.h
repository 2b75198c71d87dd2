#pragma once
// Field access (little-endian, from the protocol layer) and the "%0Nx" renderings shared by
// the NVMe decoders.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "protocol/bytes.h"

namespace kelvane::driveaccess::nvme_bytes {

inline std::uint8_t u8At(std::span<const std::uint8_t> b, std::size_t offset) {
    return b[offset];
}
using protocol::le16;
using protocol::le24;
using protocol::le32;
using protocol::le64;

// Lower-case hexadecimal with at least `digits` digits: the "%02x", "%04x", "%06x" and "%08x"
// forms of the dictionary's hexadecimal text fields.
inline std::string hexText(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace kelvane::driveaccess::nvme_bytes
