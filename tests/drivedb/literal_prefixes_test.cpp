#include "drivedb/literal_prefixes.h"

#include <gtest/gtest.h>

#include "foundation/text/regex.h"

namespace kelvane::drivedb {
namespace {

using Prefixes = std::vector<std::string>;

TEST(LiteralPrefixesTest, WhatEveryWholeMatchBeginsWith) {
    const struct {
        const char* pattern;
        Prefixes prefixes;
    } cases[] = {
        {"ST3000DM001-.*", {"ST3000DM001-"}},
        {"SAMSUNG SSD 8[56]0 EVO", {"SAMSUNG SSD 8"}},
        {"ST(1000|2000)DM00[13]", {"ST"}},  // an alternation inside a group is no top-level one
        {"WDC WD5000AAKS|WDC WD2500", {"WDC WD5000AAKS", "WDC WD2500"}},
        {"HTS54?1", {"HTS5"}},  // a quantified character is not demanded
        {"AB*C", {"A"}},
        {"AB+C", {"A"}},
        {"AB{2}C", {"A"}},
        {"-", {"-"}},
        {"AB[|]|CD", {"AB", "CD"}},  // a "|" in a set divides nothing
        {"AB\\|CD", {"AB"}},         // nor an escaped one
        {"Café", {"Caf"}},           // only plain ASCII is compared byte for byte
    };
    for (const auto& c : cases) EXPECT_EQ(literalPrefixes(c.pattern), c.prefixes) << c.pattern;
}

TEST(LiteralPrefixesTest, NothingDemandedWhenThePatternDoesNotTell) {
    for (const char* pattern : {"", "(IBM-)?DTLA-30", "[Ss]eagate", ".*", "^ST", "\\QST|X\\E", "ST|", "A|(B)",
                                "A?B", "AB(C|D", "AB)|C", "AB[CD|E", "(?i)st3000"})
        EXPECT_EQ(literalPrefixes(pattern), Prefixes{}) << pattern;
}

// The claim itself, checked with the regular-expression engine: a text that matches a pattern
// whole begins with one of the pattern's prefixes.
TEST(LiteralPrefixesTest, EveryWholeMatchBeginsWithAPrefix) {
    const struct {
        const char* pattern;
        const char* matching;
    } cases[] = {
        {"ST(1000|2000)DM00[13]", "ST2000DM003"},
        {"WDC WD5000AAKS|WDC WD2500", "WDC WD2500"},
        {"HTS54?1", "HTS51"},
        {"AB*C", "AC"},
        {"AB[|]|CD", "AB|"},
        {"AB\\|CD", "AB|CD"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(text::Regex(c.pattern).matchesWhole(c.matching)) << c.pattern;
        const auto prefixes = literalPrefixes(c.pattern);
        EXPECT_TRUE(std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
            return std::string_view(c.matching).starts_with(p);
        })) << c.pattern;
    }
}

}  // namespace
}  // namespace kelvane::drivedb
