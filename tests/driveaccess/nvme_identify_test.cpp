// The NVMe Identify Controller structure.

#include <gtest/gtest.h>

#include <cstring>

#include "driveaccess/nvme/nvme_identify.h"

namespace kelvane::driveaccess {
namespace {

// Same little-endian writer, over an identify buffer.
void putLE(platform::NvmeIdentifyBuffer& b, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Fills the field with blanks, then copies the text over its start, the way identify text is
// padded.
void putText(platform::NvmeIdentifyBuffer& b, std::size_t offset, std::size_t width, std::string_view text) {
    std::memset(b.data() + offset, ' ', width);
    std::memcpy(b.data() + offset, text.data(), text.size());
}

// Fields sit at their identify offsets: vid 0, ssvid 2, sn 4 (20 bytes), mn 24 (40), fr 64 (8),
// rab 72, oui 73 (3), cmic 76, mdts 77, ctlid 78, oacs 256, frmw 260, lpa 261, elpe 262, npss 263,
// nn 516 and oncs 520.
platform::NvmeIdentifyBuffer sampleIdentify() {
    platform::NvmeIdentifyBuffer b{};
    putLE(b, 0, 0x144d, 2);
    putLE(b, 2, 0x0a80, 2);
    putText(b, 4, 20, "S4EWNX0R123456A");
    putText(b, 24, 40, "Samsung SSD 970 EVO Plus 1TB");
    putText(b, 64, 8, "2B2QEXM7");
    b[72] = 2;
    putLE(b, 73, 0x002538, 3);
    b[76] = 0x00;
    b[77] = 9;
    putLE(b, 78, 4, 2);
    putLE(b, 256, 0x0017, 2);
    b[260] = 0x16;
    b[261] = 0x0e;
    b[262] = 63;
    b[263] = 4;
    putLE(b, 516, 1, 4);
    putLE(b, 520, 0x005f, 2);
    return b;
}

// The version arguments 1 and 2 become nvmeIFRev "1.2". mdts 9 becomes 1 << 9 = 512. Hex fields
// are lowercase and padded to their byte width, and text loses its blank padding.
TEST(NvmeIdentifyTest, IdentifyKeysAndTypes) {
    Dictionary d;
    addIdentifyKeys(d, decodeIdentify(sampleIdentify()), 1, 2);
    const Dictionary want{
        {"vid", Value("144d")},
        {"ssvid", Value("0a80")},
        {"sn", Value("S4EWNX0R123456A")},
        {"mn", Value("Samsung SSD 970 EVO Plus 1TB")},
        {"fr", Value("2B2QEXM7")},
        {"rab", Value::u8(2)},
        {"oui", Value("002538")},
        {"cmic", Value("00")},
        {"mdts", Value::u32(512)},
        {"ctlid", Value::u16(4)},
        {"oacs", Value("0017")},
        {"frmw", Value("16")},
        {"lpa", Value("0e")},
        {"elpe", Value::u8(63)},
        {"npss", Value::u8(4)},
        {"nn", Value::u32(1)},
        {"oncs", Value("005f")},
        {"nvmeIFRev", Value("1.2")},
    };
    EXPECT_EQ(d, want);
}

TEST(NvmeIdentifyTest, OuiIsLittleEndian24Bit) {
    platform::NvmeIdentifyBuffer b{};
    // The bytes are stored least significant first, so 38 25 00 reads as 0x002538.
    b[73] = 0x38, b[74] = 0x25, b[75] = 0x00;  // as stored: least significant byte first
    EXPECT_EQ(decodeIdentify(b).oui, 0x002538u);
}

// Leading and trailing blanks and tabs are trimmed. 0xFF decodes to U+00FF, written C3 BF, and the
// 38 zero bytes after it remain.
TEST(NvmeIdentifyTest, TextDecodedAndTrimmedOfBlanksAndTabs) {
    platform::NvmeIdentifyBuffer b{};
    putText(b, 4, 20, "\t SN-1 \t");
    putText(b, 64, 8, "1.0");
    b[24] = 'M', b[25] = 0xFF;  // the rest of "mn" stays zero bytes: NULs are not trimmed
    const auto id = decodeIdentify(b);
    EXPECT_EQ(id.sn, "SN-1");
    EXPECT_EQ(id.fr, "1.0");
    EXPECT_EQ(id.mn, std::string("M\xc3\xbf") + std::string(38, '\0'));
}

struct MdtsCase {
    std::uint8_t byte;
    std::uint32_t value;
};

class NvmeMdtsTest : public testing::TestWithParam<MdtsCase> {};

// mdts is 1 << byte, so 5 gives 32 and 31 gives 0x80000000.
TEST_P(NvmeMdtsTest, OneShiftedLeftByTheByte) {
    platform::NvmeIdentifyBuffer b{};
    b[77] = GetParam().byte;
    Dictionary d;
    addIdentifyKeys(d, decodeIdentify(b), 0, 0);
    EXPECT_EQ(d.at("mdts"), Value::u32(GetParam().value));
}

// A byte of 32 or more gives 0 (the decision documented in nvme_identify.h).
INSTANTIATE_TEST_SUITE_P(Cases, NvmeMdtsTest,
                         testing::Values(MdtsCase{0, 1}, MdtsCase{1, 2}, MdtsCase{5, 32},
                                         MdtsCase{31, 0x80000000u}, MdtsCase{32, 0}, MdtsCase{40, 0},
                                         MdtsCase{255, 0}));

// Major and minor are printed as plain decimals with no padding.
TEST(NvmeIdentifyTest, InterfaceRevisionIsDecimal) {
    EXPECT_EQ(nvmeInterfaceRevision(1, 0), "1.0");
    EXPECT_EQ(nvmeInterfaceRevision(65535, 12), "65535.12");
}

}  // namespace
}  // namespace kelvane::driveaccess
