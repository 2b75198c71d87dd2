// Text fields of the NVMe structures: UTF-8 kept, anything else decoded byte by byte, the
// result always valid UTF-8; trimming of spaces and tabs only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driveaccess/nvme/nvme_text.h"

namespace kelvane::driveaccess {
namespace {

// Copies the characters of a literal into a byte vector, so a case can give text and raw bytes to
// the decoder in the same form.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// One named case: the raw field bytes and the exact UTF-8 string the decoder must return. The name
// becomes the suffix of the test's name.
struct TextCase {
    const char* name;
    std::vector<std::uint8_t> in;
    std::string out;
};

class DecodeNvmeText : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeNvmeText, DecodesByteByByteWhereNeeded) {
    EXPECT_EQ(decodeNvmeText(GetParam().in), GetParam().out);
}

// In the expectations, a byte that does not begin a well-formed sequence comes out as the two-byte
// UTF-8 form of its own value: 0xE9 (1110 1001) becomes C3 A9, and 0x80 becomes C2 80. "A\xc3\xa9"
// "B" is split because a hex escape would also swallow the B. "1\0" "2" is split because an octal
// escape would take the 2, and the length 3 keeps the NUL in the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeNvmeText,
    testing::Values(TextCase{"ascii", bytes("Samsung SSD 970"), "Samsung SSD 970"},
                    TextCase{"wellFormedUtf8", bytes("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"),
                             "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"},
                    TextCase{"latin1Byte",
                             {0x41, 0xE9, 0x42},
                             "A\xc3\xa9"
                             "B"},
                    TextCase{"loneContinuation", {0x80}, "\xc2\x80"}, TextCase{"byteFF", {0xFF}, "\xc3\xbf"},
                    TextCase{"truncatedThreeByte", {0xE2, 0x82, 0x20}, "\xc3\xa2\xc2\x82 "},
                    TextCase{"truncatedAtEnd", {0x41, 0xC3}, "A\xc3\x83"},
                    TextCase{"overlongSlash", {0xC0, 0xAF}, "\xc3\x80\xc2\xaf"},
                    TextCase{"overlongThreeByte", {0xE0, 0x80, 0xAF}, "\xc3\xa0\xc2\x80\xc2\xaf"},
                    TextCase{"surrogate", {0xED, 0xA0, 0x80}, "\xc3\xad\xc2\xa0\xc2\x80"},
                    TextCase{"aboveUnicode", {0xF4, 0x90, 0x80, 0x80}, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
                    TextCase{"nulKept",
                             {0x31, 0x00, 0x32},
                             std::string("1\0"
                                         "2",
                                         3)},
                    TextCase{"empty", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every byte sequence decodes to valid UTF-8: a validity check over all one- and two-byte inputs.
bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // Gets the sequence length from the lead byte. 0x80–0xC1 and 0xF5–0xFF give 0 and fail at
        // once.
        std::size_t n = c < 0x80                   ? 1
                        : (c >= 0xC2 && c <= 0xDF) ? 2
                        : (c >= 0xE0 && c <= 0xEF) ? 3
                        : (c >= 0xF0 && c <= 0xF4) ? 4
                                                   : 0;
        // A lead byte whose sequence would run past the end of the string makes the string
        // invalid.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(DecodeNvmeTextTest, AlwaysValidUtf8) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // Each pair of bytes is followed by 0xE2, a three-byte lead with nothing after it, so
            // each of the 65,536 inputs also ends in a cut-off sequence. ASSERT stops at the first
            // bad pair and prints it.
            std::vector<std::uint8_t> in{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0xE2};
            ASSERT_TRUE(isValidUtf8(decodeNvmeText(in))) << a << " " << b;
        }
    }
}

TEST(TrimBlanksTest, SpacesAndTabsOnly) {
    EXPECT_EQ(trimBlanks("  S3EWNX0M  \t"), "S3EWNX0M");
    EXPECT_EQ(trimBlanks("\t a b \t"), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimBlanks("\nx\n"), "\nx\n");                                        // line breaks stay
    EXPECT_EQ(trimBlanks(std::string_view("x\0", 2)), std::string_view("x\0", 2));  // so do NULs
    // Decoding comes first; trimming then drops the leading spaces and the trailing spaces and
    // tab, leaving "1.0".
    EXPECT_EQ(decodeTrimmedNvmeText(bytes("  1.0   \t")), "1.0");
}

}  // namespace
}  // namespace kelvane::driveaccess
