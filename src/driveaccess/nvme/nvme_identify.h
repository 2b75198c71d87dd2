#pragma once
// The NVMe Identify Controller data structure (4096 bytes).

#include <cstdint>
#include <string>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

struct NvmeIdentify {
    std::uint16_t vid = 0;          // bytes 0-1
    std::uint16_t ssvid = 0;        // 2-3
    std::string sn;                 // 4-23, decoded and trimmed
    std::string mn;                 // 24-63
    std::string fr;                 // 64-71
    std::uint8_t rab = 0;           // 72
    std::uint32_t oui = 0;          // 73-75, little-endian 24-bit
    std::uint8_t cmic = 0;          // 76
    std::uint8_t mdtsExponent = 0;  // 77, the raw byte
    std::uint16_t ctlid = 0;        // 78-79
    std::uint16_t oacs = 0;         // 256-257
    std::uint8_t frmw = 0;          // 260
    std::uint8_t lpa = 0;           // 261
    std::uint8_t elpe = 0;          // 262
    std::uint8_t npss = 0;          // 263
    std::uint16_t edstt = 0;        // 316-317: the extended device self-test's minutes
    std::uint32_t nn = 0;           // 516-519
    std::uint16_t oncs = 0;         // 520-521

    // "mdts": 1 shifted left by the byte's value, an unsigned 32-bit number; 0 for a byte of
    // 32 or more. Such a shift leaves nothing of the 1 in 32 bits, and 0 cannot be mistaken
    // for a transfer size (a byte 0 gives 1).
    std::uint32_t mdts() const;
    // OACS bit 4: the controller runs device self-tests.
    bool supportsSelfTest() const { return (oacs & 0x10u) != 0; }
};

NvmeIdentify decodeIdentify(const platform::NvmeIdentifyBuffer& identify);

// "nvmeIFRev": the interface's version and revision as "%d.%d".
std::string nvmeInterfaceRevision(std::uint16_t version, std::uint16_t revision);

// Adds the identify keys, "nvmeIFRev" included, with their number types: "rab", "elpe" and
// "npss" u8, "ctlid" u16, "mdts" and "nn" u32, the rest text.
void addIdentifyKeys(Dictionary& out, const NvmeIdentify& identify, std::uint16_t interfaceVersion,
                     std::uint16_t interfaceRevision);

}  // namespace kelvane::driveaccess
