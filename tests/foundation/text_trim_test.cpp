/*
 * Checks CharacterSet, a set of code points tested with contains, and the trim functions that
 * strip members of a set from one or both ends of UTF-8 text. whitespace holds space, tab and the
 * Zs space separators. whitespaceAndNewlines adds line breaks such as LF, VT, FF, CR and the
 * Unicode line and paragraph separators. Trimming walks whole code points, stops at an invalid
 * sequence and returns a view into the input.
 */
#include "foundation/text/trim.h"

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

TEST(TextTrimTest, WhitespaceSetIsSpacesAndTabOnly) {
    const auto& ws = CharacterSet::whitespace();
    EXPECT_TRUE(ws.contains(U' '));
    EXPECT_TRUE(ws.contains(U'\t'));
    EXPECT_TRUE(ws.contains(U'\u00A0')) << "Zs: no-break space";
    EXPECT_TRUE(ws.contains(U'\u2003')) << "Zs: em space";
    EXPECT_TRUE(ws.contains(U'\u3000')) << "Zs: ideographic space";
    // Line breaks belong only to the wider set and must stay out of this one.
    EXPECT_FALSE(ws.contains(U'\n'));
    EXPECT_FALSE(ws.contains(U'\r'));
    EXPECT_FALSE(ws.contains(U'\u0085'));
    EXPECT_FALSE(ws.contains(U'\u2028'));
    EXPECT_FALSE(ws.contains(U'a'));
    EXPECT_FALSE(ws.contains(U'\u200B')) << "zero width space is Cf, not Zs";
}

TEST(TextTrimTest, WhitespaceAndNewlinesAddsLineBreaks) {
    const auto& ws = CharacterSet::whitespaceAndNewlines();
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u2028', U'\u2029'}) {
        EXPECT_TRUE(ws.contains(c)) << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(ws.contains(U'\u0008'));
    EXPECT_FALSE(ws.contains(U'x'));
}

TEST(TextTrimTest, TrimsBothEndsAndKeepsTheMiddle) {
    EXPECT_EQ(trimWhitespace(" \t a b \t "), "a b");
    // The LF at each end stops trimWhitespace at once, so even the spaces inside them survive.
    EXPECT_EQ(trimWhitespace("\n a \n"), "\n a \n") << "line feeds are not white space";
    EXPECT_EQ(trimWhitespaceAndNewlines("\r\n\t a\nb \r\n"), "a\nb");
    EXPECT_EQ(trimWhitespaceAndNewlines("\u00A0\u2028x\u3000"), "x");
    EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n\t "), "");
    EXPECT_EQ(trimStart("  x  ", CharacterSet::whitespace()), "x  ");
    EXPECT_EQ(trimEnd("  x  ", CharacterSet::whitespace()), "  x");
}

TEST(TextTrimTest, ExplicitSetOfCharacters) {
    // CharacterSet::of takes each code point of the UTF-8 string, here a quote, a brace, a space
    // and LF.
    const CharacterSet field = CharacterSet::of("\"{ \n");
    EXPECT_EQ(trim("{ \"Seagate Barracuda\n", field), "Seagate Barracuda");
    EXPECT_EQ(trim("\t\"x\"", field), "\t\"x") << "tab is not in the set";
    const CharacterSet degrees = CharacterSet::of("℃°");
    // Both multibyte signs are single members, so they strip in any order from either end.
    EXPECT_EQ(trim("℃°42°℃", degrees), "42");
    EXPECT_TRUE(degrees.contains(U'℃'));
}

TEST(TextTrimTest, InvalidUtf8StopsTrimmingAndIsKept) {
    const std::string text = " \xFF x \xFE ";
    // The invalid byte at each end is not white space and stops trimming there, so only the outer
    // spaces go.
    EXPECT_EQ(trimWhitespace(text), "\xFF x \xFE");
    const std::string cut = "  \xE2\x84";  // a cut-off three-byte sequence at the end
    // The cut-off sequence is kept as it is, neither dropped nor replaced.
    EXPECT_EQ(trimWhitespace(cut), "\xE2\x84");
}

TEST(TextTrimTest, ReturnsAViewIntoTheInput) {
    const std::string text = "  abc  ";
    const std::string_view v = trimWhitespace(text);
    // The result points two bytes into text rather than into a copy, so text must outlive the
    // view.
    EXPECT_EQ(v.data(), text.data() + 2);
}

}  // namespace
}  // namespace kelvane::text
