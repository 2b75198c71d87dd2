// ATA name tables.

#include <gtest/gtest.h>

#include "driveaccess/ata/name_tables.h"

namespace kelvane::driveaccess::ata_names {
namespace {

// The command byte selects a name. Values the table has no name for fall back to "undefined" plus
// the value in upper-case hex without leading zeros. This covers values past one byte: 300 gives
// "undefined 12C" and 256 gives "undefined 100".
TEST(AtaNameTablesTest, CommandNames) {
    EXPECT_EQ(commandName(0x25), "READ DMA EXT");
    EXPECT_EQ(commandName(0x01), "undefined 01");
    EXPECT_EQ(commandName(0x9A), "(vendor specific)");
    EXPECT_EQ(commandName(300), "undefined 12C");
    EXPECT_EQ(commandName(256), "undefined 100");
    EXPECT_EQ(commandName(0x00), "NOP [Abort queued commands]");
    EXPECT_EQ(commandName(0x08), "ATAPI Soft Reset / DEVICE RESET");
    EXPECT_EQ(commandName(0x77), "SET DATE & TIME EXT");
    EXPECT_EQ(commandName(0xB4), "Sanitize Device");
    EXPECT_EQ(commandName(0xE9), "(WRITE SAME) READ BUFFER DMA");
    EXPECT_EQ(commandName(0xEC), "IDENTIFY DEVICE");
    EXPECT_EQ(commandName(0xF6), "SECURITY DISABLE PASSWORD");
    EXPECT_EQ(commandName(0xAB), "undefined AB");
    // Streaming the code into each expectation shows which value of the loop failed.
    for (unsigned c = 0x80; c <= 0x8F; ++c) EXPECT_EQ(commandName(c), "(vendor specific)") << c;
    for (unsigned c : {0xC0u, 0xC1u, 0xC2u, 0xC3u, 0xF0u, 0xF7u, 0xFAu, 0xFBu, 0xFCu, 0xFDu, 0xFEu, 0xFFu})
        EXPECT_EQ(commandName(c), "(vendor specific)") << c;
}

// A subcommand is named from the command byte together with its feature value. An empty string
// stands for both an unnamed feature of a named command (B0/D1) and a command with no feature
// names at all (C8, for any feature).
TEST(AtaNameTablesTest, SubcommandNames) {
    EXPECT_EQ(commandFeature(0xB0, 0xD0), "SMART READ DATA");
    EXPECT_EQ(commandFeature(0xB0, 0xD1), "");
    EXPECT_EQ(commandFeature(0xB0, 0xDA), "SMART RETURN STATUS");
    EXPECT_EQ(commandFeature(0xB0, 0xE5), "vendor specific");
    EXPECT_EQ(commandFeature(0xC8, 0xD0), "");
    EXPECT_EQ(commandFeature(0xC8, 0), "");
    // The table text keeps its trailing blank, so trimming stored names would break this
    // expectation.
    EXPECT_EQ(commandFeature(0xB4, 0x14), "OVERWRITE EXT ") << "trailing blank";
    EXPECT_EQ(commandFeature(0xB4, 0x20), "SANITIZE FREEZE LOCK EXT");
    const std::string cfa =
        "If the device implements the CFA feature set, then this subcommand is reserved for CFA; otherwise, "
        "this "
        "subcommand is obsolete. ";
    // Two different features of EF share one long text, so equal strings do not imply equal codes.
    EXPECT_EQ(commandFeature(0xEF, 0x09), cfa);
    EXPECT_EQ(commandFeature(0xEF, 0x89), cfa);
    EXPECT_EQ(commandFeature(0xEF, 0x02), "Enable volatile write cache");
    EXPECT_EQ(commandFeature(0xEF, 0xCC), "Enable reverting to power-on defaults");
    EXPECT_EQ(commandFeature(0xEF, 0x01), "");
    // Commands 5C to 5F must answer alike. Feature 0x20 and feature 0xEF both read "Reserved for
    // T10", yet EC, ED and EE between them have their own names, so single entries must win over
    // the range.
    for (int c : {0x5C, 0x5D, 0x5E, 0x5F}) {
        EXPECT_EQ(commandFeature(c, 0x00), "Return security protocol information");
        EXPECT_EQ(commandFeature(c, 0x03), "Reserved for TCG");
        EXPECT_EQ(commandFeature(c, 0x07), "");
        EXPECT_EQ(commandFeature(c, 0x20), "Reserved for T10");
        EXPECT_EQ(commandFeature(c, 0xEF), "Reserved for T10");
        EXPECT_EQ(commandFeature(c, 0xEC), "JEDEC UFS RPMB");
        EXPECT_EQ(commandFeature(c, 0xED),
                  "Defined by SDCard TrustedFlash Security Systems Specification 1.1.3");
        EXPECT_EQ(commandFeature(c, 0xEE), "Defined by IEEE 1667");
        EXPECT_EQ(commandFeature(c, 0xF7), "Vendor Specific");
    }
    // Other commands carry their own feature names; 92/01 shows that a command with a table can
    // still leave a feature unnamed.
    EXPECT_EQ(commandFeature(0x63, 0x01), "DEADLINE HANDLING");
    EXPECT_EQ(commandFeature(0x78, 0x02), "FREEZE ACCESSIBLE MAX ADDRESS EXT");
    EXPECT_EQ(commandFeature(0x92, 0x0F), "activate");
    EXPECT_EQ(commandFeature(0x93, 0x03), "Save with offsets and activate");
    EXPECT_EQ(commandFeature(0x92, 0x01), "");
}

// Each set bit adds its name, preceded by a space, in the fixed order that the 0xFF case spells
// out. A zero byte has no bits and gives "Unknown" instead of an empty string.
TEST(AtaNameTablesTest, ErrorBits) {
    EXPECT_EQ(error(0x84), " ABORT INTERFACE CRC");
    EXPECT_EQ(error(0), "Unknown");
    EXPECT_EQ(
        error(0xFF),
        " ILI/CCTO/MEDIA END OF MEDIA ABORT obsolete 0x08 ID NOT FOUND obsolete 0x02 UNCORRECTABLE ERROR "
        "INTERFACE CRC");
    EXPECT_EQ(error(0x10), " ID NOT FOUND");
}

// Zero reads "Unknown" and listed values have names. Other values get "Vendor" or "Reserved" plus
// two upper-case hex digits, keeping the leading zero as in "Reserved 07".
TEST(AtaNameTablesTest, States) {
    EXPECT_EQ(state(0x13), "Active/Idle");
    EXPECT_EQ(state(0x0B), "Vendor 0B");
    EXPECT_EQ(state(0x07), "Reserved 07");
    EXPECT_EQ(state(0x00), "Unknown");
    EXPECT_EQ(state(0x01), "Sleep");
    EXPECT_EQ(state(0x02), "Standby");
    EXPECT_EQ(state(0x04), "Executing SMART off-line or self-test");
    EXPECT_EQ(state(0x0A), "Reserved 0A");
    EXPECT_EQ(state(0xFF), "Vendor FF");
    EXPECT_EQ(state(0x25), "Reserved 25");
}

// Status is only formatted, with two upper-case hex digits and a kept leading zero, and no names.
TEST(AtaNameTablesTest, Status) {
    EXPECT_EQ(status(0x51), "51");
    EXPECT_EQ(status(0x0A), "0A");
}

}  // namespace
}  // namespace kelvane::driveaccess::ata_names
