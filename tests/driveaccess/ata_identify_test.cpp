// IDENTIFY DEVICE decoding.

#include <gtest/gtest.h>

#include "ata_test_support.h"
#include "driveaccess/ata/identify.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;

// Every decode test goes through identifySector, so the decoder reads the real byte layout instead
// of a prebuilt dictionary.
Dictionary decode(const IdentifyContents& contents) {
    return identifyDevice(identifySector(contents));
}

// Only the words change; model, serial, firmware and integrity keep the IdentifyContents defaults.
IdentifyContents withWords(std::map<std::size_t, std::uint16_t> words) {
    IdentifyContents contents;
    contents.words = std::move(words);
    return contents;
}

// Both rules must hold: the signature byte at offset 510, and a sum of all sector bytes that is 0
// modulo 256.
TEST(AtaIdentifyTest, IntegrityNeedsSignatureAndZeroSum) {
    auto good = identifySector();
    EXPECT_TRUE(identifyPassesIntegrity(good));

    auto badSignature = good;
    badSignature[510] = 0xA4;
    // The change to byte 510 is offset by the +1 in byte 511, so only the signature check can
    // reject this sector.
    badSignature[511] = static_cast<std::uint8_t>(badSignature[511] + 1);  // the sum stays 0
    EXPECT_FALSE(identifyPassesIntegrity(badSignature));

    auto badSum = good;
    // Flipping one bit keeps the signature but breaks the byte sum.
    badSum[100] ^= 0x01;
    EXPECT_FALSE(identifyPassesIntegrity(badSum));

    // With integrity off, word 255 is 0, so neither the signature nor the checksum is present.
    IdentifyContents qemu;  // word 255 = 0, as QEMU reports it
    qemu.integrity = false;
    EXPECT_FALSE(identifyPassesIntegrity(identifySector(qemu)));
}

// Text fields are trimmed of surrounding blanks, and a field left with fewer than two characters
// is dropped from the dictionary: "Z" goes and "AB" stays.
TEST(AtaIdentifyTest, TextFieldsAreSwappedTrimmedAndDroppedWhenShort) {
    IdentifyContents contents;
    contents.model = "  ST2000DM008-2FR102";
    contents.serial = "Z";
    contents.firmware = "0001";
    auto d = decode(contents);
    EXPECT_EQ(stringAt(d, "Device Model"), "ST2000DM008-2FR102");
    EXPECT_EQ(stringAt(d, "Firmware Version"), "0001");
    EXPECT_FALSE(find(d, "Serial Number")) << "a one-character serial is dropped";

    contents.model = std::string(40, ' ');
    contents.serial = "AB";
    d = decode(contents);
    EXPECT_FALSE(find(d, "Device Model")) << "40 blanks leave no model";
    EXPECT_EQ(stringAt(d, "Serial Number"), "AB");
}

TEST(AtaIdentifyTest, StringFromCStringSwapped) {
    // Each byte pair is swapped first: "eT" "ts" "1 " "  " becomes "Test 1  ", then trimmed to
    // "Test 1".
    const std::uint8_t swapped[] = {'e', 'T', 't', 's', '1', ' ', ' ', ' '};
    EXPECT_EQ(stringFromCStringSwapped(swapped), "Test 1");
    // After swapping, the bytes read "ABC\0ED", and the text ends at the NUL.
    const std::uint8_t withNul[] = {'B', 'A', 0, 'C', 'D', 'E'};
    EXPECT_EQ(stringFromCStringSwapped(withNul), "ABC") << "cut at the first NUL (of the swapped bytes)";
    const std::uint8_t invalid[] = {0xFF, 'A', 'B', 'C'};
    EXPECT_EQ(stringFromCStringSwapped(invalid), "") << "invalid UTF-8 is a blank, trimmed away";
    const std::uint8_t one[] = {'x'};
    EXPECT_EQ(stringFromCStringSwapped(one), "x") << "nothing to swap below two bytes";
    // Swapped, the bytes read " \nab\t ", and trimming removes newlines and tabs as well as
    // spaces.
    const std::uint8_t lines[] = {'\n', ' ', 'b', 'a', ' ', '\t'};
    EXPECT_EQ(stringFromCStringSwapped(lines), "ab");
}

// Equal results on the same sector show that decoding keeps no state between calls.
TEST(AtaIdentifyTest, DecodingTwiceGivesTheSameResult) {
    auto sector = identifySector();
    EXPECT_EQ(identifyDevice(sector), identifyDevice(sector));
}

TEST(AtaIdentifyTest, DriveTypes) {
    struct Case {
        std::uint16_t w168, w217;
        std::optional<std::string> type;
    };
    // Bits 3:0 of word 168 give the size: 0 adds none and 7 gives plain "SSD". In word 217, 1
    // means SSD and 1025 to 65534 are rpm values. The values 0, 2 to 1024 and 65535 leave out
    // "Drive Type" entirely.
    const Case cases[] = {
        {3, 1, "2.5 inch SSD"},
        {0, 7200, "HDD 7200 rpm"},
        {2, 7200, "3.5 inch HDD 7200 rpm"},
        {1, 5400, "5.25 inch HDD 5400 rpm"},
        {4, 4200, "1.8 inch HDD 4200 rpm"},
        {5, 1, "< 1.8 inch SSD"},
        {7, 1, "SSD"},
        {0x13, 1, "2.5 inch SSD"},  // only bits 3:0 name the form factor
        {3, 0, std::nullopt},
        {3, 2, std::nullopt},
        {3, 1024, std::nullopt},
        {3, 1025, "2.5 inch HDD 1025 rpm"},
        {3, 65534, "2.5 inch HDD 65534 rpm"},
        {3, 65535, std::nullopt},
    };
    for (const auto& c : cases) {
        auto d = decode(withWords({{168, c.w168}, {217, c.w217}}));
        auto type = find(d, "Drive Type");
        if (c.type) {
            ASSERT_TRUE(type) << c.w168 << "/" << c.w217;
            EXPECT_EQ(type->stringOr(), *c.type);
        } else {
            EXPECT_FALSE(type) << c.w168 << "/" << c.w217;
        }
    }
}

TEST(AtaIdentifyTest, Transports) {
    struct Case {
        std::uint16_t w222, w76, w77;
        const char* text;
    };
    // The high nibble of word 222 picks the family: 1 is SATA, 0xE is PCIe in lowercase hex, 0 is
    // parallel ATA, and 0xFFFF gives an empty text. For SATA, the highest set bit among 0 to 7
    // names the revision, any bit from 8 to 11 gives "> 3.2", and none gives "Unknown". The
    // highest of bits 1 to 3 of word 76 gives 1.5, 3.0 or 6.0 Gb/s, and a higher bit alone gives
    // "6.0+". Bits 3:1 of word 77 give the current speed only for the values 1 to 3.
    const Case cases[] = {
        {0x10FF, 0x000E, 0x0006, "SATA 3.2, 6.0 Gb/s (current 6.0 Gb/s)"},
        {0x10FF, 0x000E, 0x0000, "SATA 3.2, 6.0 Gb/s"},
        {0x10FF, 0x000E, 0x0002, "SATA 3.2, 6.0 Gb/s (current 1.5 Gb/s)"},
        {0x10FF, 0x000E, 0x0004, "SATA 3.2, 6.0 Gb/s (current 3.0 Gb/s)"},
        {0x10FF, 0x000E, 0x0008, "SATA 3.2, 6.0 Gb/s"},  // n = 4: no current speed
        {0x107F, 0x0006, 0x0004, "SATA 3.1, 3.0 Gb/s (current 3.0 Gb/s)"},
        {0x1001, 0x0002, 0x0000, "ATA8-AST, 1.5 Gb/s"},
        {0x1002, 0x0002, 0x0000, "SATA 1.0a, 1.5 Gb/s"},
        {0x1004, 0x0002, 0x0000, "SATA II Ext, 1.5 Gb/s"},
        {0x1008, 0x0002, 0x0000, "SATA 2.5, 1.5 Gb/s"},
        {0x1010, 0x0002, 0x0000, "SATA 2.6, 1.5 Gb/s"},
        {0x1020, 0x0002, 0x0000, "SATA 3.0, 1.5 Gb/s"},
        {0x1100, 0x000E, 0x0000, "SATA > 3.2, 6.0 Gb/s"},
        {0x1800, 0x000E, 0x0000, "SATA > 3.2, 6.0 Gb/s"},
        {0x1000, 0x000E, 0x0000, "Unknown, 6.0 Gb/s"},
        {0x10FF, 0x0000, 0x0000, "SATA 3.2,  Gb/s"},  // word 76 of 0 counts as 1: bit 0, no speed
        {0x10FF, 0xFFFF, 0x0000, "SATA 3.2,  Gb/s"},
        {0x10FF, 0x0010, 0x0000, "SATA 3.2, 6.0+ Gb/s"},
        {0x10FF, 0x0100, 0x0000, "SATA 3.2, 6.0+ Gb/s"},  // no bit among 7..0
        {0xE012, 0, 0, "PCIe (0xe012)"},
        {0x0001, 0, 0, "ATA8-APT"},
        {0x0002, 0, 0, "ATA/ATAPI-7"},
        {0x0003, 0, 0, "ATA8-APT"},
        {0x0004, 0, 0, "unknown"},
        {0x2001, 0, 0, "unknown"},
        {0x0000, 0, 0, ""},
        {0xFFFF, 0x000E, 0x0006, ""},
    };
    for (const auto& c : cases) {
        // The free function and the decoded "Transport Type" key must agree on every case.
        EXPECT_EQ(ataTransportType(c.w222, c.w76, c.w77), c.text) << std::hex << c.w222;
        auto d = decode(withWords({{222, c.w222}, {76, c.w76}, {77, c.w77}}));
        EXPECT_EQ(stringAt(d, "Transport Type"), c.text);
    }
}

TEST(AtaIdentifyTest, SectorSizes) {
    struct Case {
        std::map<std::size_t, std::uint16_t> words;
        std::uint32_t logical, physical, offset;
        const char* text;
    };
    // Word 106 counts only when bits 15:14 are 01. Bit 12 takes the logical size from word 117 in
    // 16-bit words, so 2048 words give 4096 bytes, and 0 falls back to 512. Bit 13 multiplies the
    // logical size by 2 to the power of bits 3:0, so 0x6003 gives 512 * 8 = 4096. Word 209 with
    // bits 15:14 = 01 gives an offset in logical sectors: 1 * 512 = 512.
    const Case cases[] = {
        {{{106, 0x6003}}, 512, 4096, 0, "512 bytes logical, 4096 bytes physical"},
        {{{106, 0x0000}}, 512, 512, 0, "512 bytes logical, 512 bytes physical"},
        {{{106, 0xE003}}, 512, 512, 0, "512 bytes logical, 512 bytes physical"},  // bits 15:14 not 01
        // 4K native: bit 13 clear, the physical sector is the logical one (the mended fault).
        {{{106, 0x5000}, {117, 2048}}, 4096, 4096, 0, "4096 bytes logical, 4096 bytes physical"},
        {{{106, 0x7003}, {117, 2048}}, 4096, 32768, 0, "4096 bytes logical, 32768 bytes physical"},
        {{{106, 0x5000}, {117, 0}}, 512, 512, 0, "512 bytes logical, 512 bytes physical"},  // implausible 0
        {{{106, 0x6003}, {209, 0x4001}}, 512, 4096, 512, "512 bytes logical, 4096 bytes physical"},
        {{{106, 0x6003}, {209, 0x0001}}, 512, 4096, 0, "512 bytes logical, 4096 bytes physical"},
    };
    for (const auto& c : cases) {
        auto d = decode(withWords(c.words));
        EXPECT_EQ(*find(d, "logicalSectorSize"), Value::u32(c.logical));
        EXPECT_EQ(*find(d, "physicalSectorSize"), Value::u32(c.physical));
        EXPECT_EQ(*find(d, "logicalSectorOffset"), Value::u32(c.offset));
        EXPECT_EQ(stringAt(d, "sectorSizeStr"), c.text);
    }
}

TEST(AtaIdentifyTest, Capacity) {
    struct Case {
        std::map<std::size_t, std::uint16_t> words;
        std::uint64_t sectors;
    };
    // Words 60-61 give the 28-bit count. Words 100 and up give the 48-bit count, which is used
    // only when word 83 has bits 15:14 = 01 and bit 10 set. With 512-byte sectors the larger count
    // wins. With 4096-byte sectors a nonzero 48-bit count is taken even when it is smaller.
    const Case cases[] = {
        // lba28 = 0x0FFFFFFF; lba48 = 3907029168 (0xE8E088B0)
        {{{60, 0xFFFF}, {61, 0x0FFF}, {83, 0x4400}, {100, 0x88B0}, {101, 0xE8E0}}, 3907029168u},
        {{{60, 0xFFFF}, {61, 0x0FFF}, {83, 0x0400}, {100, 0x88B0}, {101, 0xE8E0}}, 0x0FFFFFFFu},  // not valid
        {{{60, 0xFFFF}, {61, 0x0FFF}, {83, 0x4400}, {100, 0x1000}},
         0x0FFFFFFFu},  // 48 < 28, 512-byte sectors
        {{{60, 0xFFFF}, {61, 0x0FFF}, {83, 0x4400}, {100, 0x1000}, {106, 0x5000}, {117, 2048}}, 0x1000u},
        {{{60, 0xFFFF}, {61, 0x0FFF}, {83, 0x4400}, {106, 0x5000}, {117, 2048}}, 0x0FFFFFFFu},  // 48 is 0
        {{{83, 0x4400}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*find(decode(withWords(c.words)), "sectors"), Value::u64(c.sectors));
}

TEST(AtaIdentifyTest, AtaVersions) {
    struct Case {
        std::uint16_t w80, w81;
        const char* text;
    };
    // The highest set bit of word 80 up to bit 10 names the major version, so 0x0FF0 and 0xFFFF
    // both give ACS-3. Word 81 picks a minor row. When the minor text begins with the major name,
    // it is shown alone; otherwise the two are joined as "major, minor". When either one is
    // unknown, only the other is shown.
    const Case cases[] = {
        {0x01F0, 0x0028, "ATA8-ACS T13/1699-D revision 6"},
        {0x07F0, 0x0028, "ACS-3, ATA8-ACS T13/1699-D revision 6"},
        {0x07F0, 0x0000, "ACS-3"},
        {0x07F0, 0x006D, "ACS-3 T13/2161-D revision 5"},
        {0x0FF0, 0x005E, "ACS-3, ACS-4 T13/BSR INCITS 529 revision 5"},  // bit 11 is beyond the table
        {0xFFFF, 0x0000, "ACS-3"},
        {0x0000, 0x0028, "ATA8-ACS T13/1699-D revision 6"},
        {0x0000, 0x0000, ""},
        {0x0000, 0x0020, ""},  // 32 has no row
        {0x0002, 0x0001, "ATA-1 X3T9.2/781D prior to revision 4"},
        {0x0004, 0x0007, "ATA-2 X3T10/948D revision 2k"},
        {0x0008, 0x0004, "ATA-3, ATA-2 published, ANSI X3.279-1996"},
        {0x0100, 0x0082, "ATA8-ACS, ACS-2 published, ANSI INCITS 482-2012"},
        {0x0200, 0x0110, "ACS-2 T13/2015-D revision 3"},
        {0x0400, 0x011B, "ACS-3 T13/2161-D revision 4"},
        {0x0400, 0x010A, "ACS-3 published, ANSI INCITS 522-2014"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringAt(decode(withWords({{80, c.w80}, {81, c.w81}})), "ataVersion"), c.text)
            << std::hex << c.w80 << "/" << c.w81;
    // Majors outside the table, -1 or 11, give an empty text; major 7 with minor 29 shows the
    // minor alone because it begins with "ATA/ATAPI-7".
    EXPECT_EQ(ataVersionMajorMinor(-1, 0), "");
    EXPECT_EQ(ataVersionMajorMinor(11, 0), "");
    EXPECT_EQ(ataVersionMajorMinor(7, 29), "ATA/ATAPI-7 published, ANSI INCITS 397-2005");
}

TEST(AtaIdentifyTest, BinaryString) {
    // Gives the low n bits of a 64-bit value, most significant first and zero-padded; n = 0 gives
    // an empty string.
    EXPECT_EQ(binaryString(5, 4), "0101");
    EXPECT_EQ(binaryString(0, 1), "0");
    EXPECT_EQ(binaryString(0xFFFFFFFF, 32), std::string(32, '1'));
    EXPECT_EQ(binaryString(0x8000000000000001ull, 3), "001");
    EXPECT_EQ(binaryString(7, 0), "");
}

TEST(AtaIdentifyTest, WorldWideNames) {
    // Pads the given words with zeros to the eight words that wwnText reads.
    auto wwn = [](std::initializer_list<std::uint16_t> words) {
        std::uint16_t w[8] = {};
        std::size_t i = 0;
        for (auto x : words) w[i++] = x;
        return wwnText(w);
    };
    // The first nibble is the NAA. NAA 5 splits the 64 bits into 1, 6 and 9 lowercase hex digits.
    // NAA 6 also appends words 4 to 7 as 16 more digits. NAA 1 and 2 split the rest 3, 6 and 6.
    // NAA 3 and 0 print the 15 digits whole. When the first four words are all zero, the text is
    // empty even if later words are set.
    EXPECT_EQ(wwn({0x5000, 0xC500, 0xA1B2, 0xC3D4}), "5 000c50 0a1b2c3d4");
    EXPECT_EQ(wwn({0, 0, 0, 0, 0x1111}), "");
    EXPECT_EQ(wwn({0x6001, 0x2345, 0x6789, 0xABCD, 0x1122, 0x3344, 0x5566, 0x7788}),
              "6 001234 56789abcd 1122334455667788");
    EXPECT_EQ(wwn({0x2001, 0x2345, 0x6789, 0xABCD}), "2 001 234567 89abcd");
    EXPECT_EQ(wwn({0x1001, 0x2345, 0x6789, 0xABCD}), "1 001 234567 89abcd");
    EXPECT_EQ(wwn({0x3001, 0x2345, 0x6789, 0xABCD}), "3 00123456789abcd");
    EXPECT_EQ(wwn({0, 0, 0, 1}), "0 000000000000001");
    auto d = decode(withWords({{108, 0x5000}, {109, 0xC500}, {110, 0xA1B2}, {111, 0xC3D4}}));
    EXPECT_EQ(stringAt(d, "WWN"), "5 000c50 0a1b2c3d4");
    EXPECT_EQ(stringAt(decode({}), "WWN"), "");
}

TEST(AtaIdentifyTest, FeatureFlagsAndTheirTypes) {
    // Bits 0, 3, 4 and 5 of word 206 are the four SCT flags, so 0x0039 sets all of them. Word 84
    // counts only when bits 15:14 are 01, and then bit 5 gives "General Purpose Logging" and bit 0
    // gives "Error Logging". These two are stored as i32 0 or 1, while the SCT flags are bools.
    auto d = decode(withWords({{206, 0x0039}, {84, 0x4021}}));
    EXPECT_EQ(*find(d, "SCT Status"), Value(true));
    EXPECT_EQ(*find(d, "SCT Error Recovery Control"), Value(true));
    EXPECT_EQ(*find(d, "SCT Feature Control"), Value(true));
    EXPECT_EQ(*find(d, "SCT Data Table"), Value(true));
    EXPECT_EQ(*find(d, "General Purpose Logging"), Value::i32(1));
    EXPECT_EQ(*find(d, "Error Logging"), Value::i32(1));

    d = decode(withWords({{206, 0x0006}, {84, 0x8021}}));  // word 84 not valid (bits 15:14 = 10)
    EXPECT_EQ(*find(d, "SCT Status"), Value(false));
    EXPECT_EQ(*find(d, "SCT Error Recovery Control"), Value(false));
    EXPECT_EQ(*find(d, "General Purpose Logging"), Value::i32(0));
    EXPECT_EQ(*find(d, "Error Logging"), Value::i32(0));

    d = decode(withWords({{84, 0x4020}}));
    EXPECT_EQ(*find(d, "General Purpose Logging"), Value::i32(1));
    EXPECT_EQ(*find(d, "Error Logging"), Value::i32(0));
}

TEST(AtaIdentifyTest, EveryKeyOfAFullSector) {
    IdentifyContents contents;
    // Words 168 and 217 are set because without a valid rotation word "Drive Type" would be
    // missing; with them, exactly 18 keys are present.
    contents.words = {{168, 2}, {217, 7200}};
    auto d = decode(contents);
    for (const char* key :
         {"ataVersion", "Device Model", "Serial Number", "Firmware Version", "Drive Type", "Transport Type",
          "logicalSectorOffset", "logicalSectorSize", "physicalSectorSize", "sectorSizeStr", "sectors", "WWN",
          "SCT Status", "SCT Error Recovery Control", "SCT Feature Control", "SCT Data Table",
          "General Purpose Logging", "Error Logging"})
        EXPECT_TRUE(find(d, key)) << key;
    EXPECT_EQ(d.size(), 18u);
}

}  // namespace
}  // namespace kelvane::driveaccess
