/*
 * Checks MatchesPredicate. It compiles a pattern once and then tests whole strings against it, by
 * default ignoring case and diacritics in both the pattern and the text. When the pattern fails to
 * compile, ok() is false, error() says why and evaluate answers false, so callers can check ok()
 * once and still call evaluate.
 */
#include "foundation/text/matches_predicate.h"

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

// The name needs two underscore-separated runs of allowed characters after the prefix, so a name
// with only one run, as in the last case, fails.
constexpr const char* kHistoryFiles = "SMARTdata_[0-9A-Z -]{1,40}_[0-9A-Z -]{1,20}.csv";

TEST(TextMatchesTest, WholeNameIgnoringCaseAndDiacritics) {
    const MatchesPredicate p(kHistoryFiles);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_TRUE(p.evaluate("SMARTdata_WDC WD10EZEX-08WN4A0_WD-WCC6Y3KJ1234.csv"));
    EXPECT_TRUE(p.evaluate("smartdata_st3000dm001_z1f0abcd.CSV")) << "[c]";
    EXPECT_TRUE(p.evaluate("SMARTdata_SAMSUNG_É12.csv")) << "[d]: É counts as E";
    EXPECT_TRUE(p.evaluate("SMARTdata_SAMSUNG_E\u030112.csv")) << "[d] with a decomposed accent";
    // A hit inside a longer name is not enough: the leading x here and the trailing .bak below
    // each make the whole-name test fail.
    EXPECT_FALSE(p.evaluate("xSMARTdata_A_B.csv")) << "whole name, not a part of it";
    EXPECT_FALSE(p.evaluate("SMARTdata_A_B.csv.bak"));
    EXPECT_FALSE(p.evaluate("SMARTdata_A.csv"));
}

TEST(TextMatchesTest, OptionsCanBeNarrowed) {
    const MatchesPredicate caseOnly("[A-Z]+", {.caseInsensitive = true, .diacriticInsensitive = false});
    EXPECT_TRUE(caseOnly.evaluate("abc"));
    EXPECT_FALSE(caseOnly.evaluate("abé"));
    const MatchesPredicate exact("[A-Z]+", {.caseInsensitive = false, .diacriticInsensitive = false});
    EXPECT_FALSE(exact.evaluate("abc"));
    EXPECT_TRUE(exact.evaluate("ABC"));
}

TEST(TextMatchesTest, PatternWithDiacriticsMatchesPlainText) {
    EXPECT_TRUE(matchesIgnoringCaseAndDiacritics("Crème.*", "CREME brulee"));
    EXPECT_TRUE(matchesIgnoringCaseAndDiacritics("creme", "Crème"));
}

TEST(TextMatchesTest, BadPatternMatchesNothing) {
    const MatchesPredicate p("SMARTdata_[");
    EXPECT_FALSE(p.ok());
    EXPECT_FALSE(p.error().empty());
    EXPECT_FALSE(p.evaluate("SMARTdata_["));
}

}  // namespace
}  // namespace kelvane::text
