/*
 * Checks Unicode-aware text comparison: case-insensitive equality with full case folding, equality
 * of canonically equivalent texts, optional removal of diacritics, numeric ordering of digit runs,
 * and handling of invalid UTF-8. compare takes a CompareOptions. With the default options, {}, the
 * last numeric case shows that texts are ordered by code point. foldForComparison exposes the
 * folded form of a text for given options.
 */
#include "foundation/text/compare.h"

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

TEST(TextCompareTest, CaseInsensitive) {
    EXPECT_TRUE(equalsIgnoringCase("Unknown", "UNKNOWN"));
    // Full folding maps ß to "ss", a one-to-two mapping that simple one-to-one case mapping would
    // miss.
    EXPECT_TRUE(equalsIgnoringCase("straße", "STRASSE")) << "full case folding";
    // Both the medial σ and the final ς match Σ.
    EXPECT_TRUE(equalsIgnoringCase("ΣΊΣΥΦΟΣ", "σίσυφος"));
    EXPECT_FALSE(equalsIgnoringCase("unknown", "unknowns"));
    EXPECT_FALSE(equalsIgnoringCase("résumé", "resume")) << "diacritics still count";
    EXPECT_EQ(caseInsensitiveCompare("apple", "Banana"), std::weak_ordering::less);
    EXPECT_EQ(caseInsensitiveCompare("b", "A"), std::weak_ordering::greater);
    EXPECT_EQ(caseInsensitiveCompare("", ""), std::weak_ordering::equivalent);
}

TEST(TextCompareTest, CanonicallyEquivalentTextsAreEqual) {
    // U+00E9 is the precomposed é; "e" followed by U+0301 is the same letter in decomposed form.
    EXPECT_TRUE(equalsIgnoringCase("caf\u00E9", "cafe\u0301"));
    EXPECT_EQ(compare("caf\u00E9", "cafe\u0301", {}), std::weak_ordering::equivalent);
}

TEST(TextCompareTest, CaseAndDiacriticInsensitive) {
    EXPECT_TRUE(equalsIgnoringCaseAndDiacritics("unknown", "ÜNKNÖWN"));
    EXPECT_TRUE(equalsIgnoringCaseAndDiacritics("Crème Brûlée", "CREME BRULEE"));
    EXPECT_TRUE(equalsIgnoringCaseAndDiacritics("ÅNGSTRÖM", "angstrom"));
    EXPECT_FALSE(equalsIgnoringCaseAndDiacritics("unknown", "unknowm"));
    // ø has no decomposition into o plus a combining mark, so removing marks leaves it unchanged.
    EXPECT_FALSE(equalsIgnoringCaseAndDiacritics("ø", "o")) << "ø is its own letter, not o with a mark";
}

TEST(TextCompareTest, NumericCompareOrdersDigitRunsByValue) {
    const CompareOptions numeric{.caseInsensitive = true, .numeric = true};
    // Digit runs compare by value: 11 > 9, so "10.11" sorts after "10.9".
    EXPECT_EQ(compare("10.11", "10.9", numeric), std::weak_ordering::greater);
    EXPECT_EQ(compare("10.9", "10.11", numeric), std::weak_ordering::less);
    EXPECT_EQ(compare("10.11", "10.11", numeric), std::weak_ordering::equivalent);
    // The first run that differs decides the order: 15 > 11.
    EXPECT_EQ(compare("10.15.7", "10.11", numeric), std::weak_ordering::greater);
    EXPECT_EQ(compare("11.0", "10.11", numeric), std::weak_ordering::greater);
    // Empty text sorts before any non-empty text.
    EXPECT_EQ(compare("", "10.11", numeric), std::weak_ordering::less);
    // Leading zeros do not count and case is folded, so "007" equals "7".
    EXPECT_EQ(compare("file007", "FILE7", numeric), std::weak_ordering::equivalent);
    // 23 nines against 10^23: the runs are ordered correctly without being converted to a 64-bit
    // integer.
    EXPECT_EQ(compare("x99999999999999999999999", "x100000000000000000000000", numeric),
              std::weak_ordering::less)
        << "runs longer than 64 bits still compare";
    // '9' has a higher code point than '1', so without numeric "10.9" is greater.
    EXPECT_EQ(compare("10.9", "10.11", {}), std::weak_ordering::greater) << "without numeric: by code point";
}

TEST(TextCompareTest, FoldAndRemoveDiacritics) {
    EXPECT_EQ(removeDiacritics("Crème Brûlée"), "Creme Brulee");
    // Canonical decomposition splits Hangul syllables into jamo; they must be recomposed so the
    // text comes back unchanged.
    EXPECT_EQ(removeDiacritics("한국어"), "한국어") << "Hangul is recomposed, not stripped";
    EXPECT_EQ(foldForComparison("ÉCOLE", {.caseInsensitive = true, .diacriticInsensitive = true}), "ecole");
    EXPECT_EQ(foldForComparison("Straße", {.caseInsensitive = true}), "strasse");
}

TEST(TextCompareTest, InvalidUtf8IsComparedSafely) {
    // The invalid byte 0xFF is compared as itself.
    EXPECT_TRUE(equalsIgnoringCase("a\xFF", "A\xFF"));
    EXPECT_FALSE(equalsIgnoringCase("a\xFF", "a"));
}

}  // namespace
}  // namespace kelvane::text
