/*
 * Checks Regex, a compiled pattern with options. It answers find (a match anywhere), matchesWhole
 * (the entire subject), match counts, and match lists with capture groups. Subjects are UTF-8, and
 * positions come back as byte offsets into the caller's string even around multibyte or invalid
 * sequences. A failed compile is reported through ok() and error() rather than thrown, and the
 * queries tested then answer no match. A RegexSubject prepares text once for repeated queries, and
 * one const Regex is used from many threads at once.
 */
#include "foundation/text/regex.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

TEST(TextRegexTest, FindMatchesAnywhereAndWholeMatchesAll) {
    const Regex r("ST3000DM001");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.find("ST3000DM001-1ER166"));
    EXPECT_FALSE(r.matchesWhole("ST3000DM001-1ER166"));
    EXPECT_TRUE(r.matchesWhole("ST3000DM001"));
    EXPECT_FALSE(r.find("st3000dm001")) << "case-sensitive without the option";
}

TEST(TextRegexTest, WholeMatchCoversAlternationBranches) {
    // Without grouping, "A|B" anchored naively as "^A|B$" would accept "Axx"; the whole-match
    // test must treat the alternation as one unit.
    const Regex r("SATA SSD|INTENSO");
    EXPECT_TRUE(r.matchesWhole("SATA SSD"));
    EXPECT_TRUE(r.matchesWhole("INTENSO"));
    EXPECT_FALSE(r.matchesWhole("SATA SSD 2"));
    EXPECT_FALSE(r.matchesWhole("MY INTENSO"));
    EXPECT_TRUE(r.find("MY INTENSO"));
}

TEST(TextRegexTest, CompileFailureIsReportedNotThrown) {
    const Regex r("OCZ[ -(");
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    // pattern() still returns the text as given after a failed compile.
    EXPECT_EQ(r.pattern(), "OCZ[ -(");
    EXPECT_FALSE(r.find("OCZ"));
    EXPECT_FALSE(r.matchesWhole(""));
    EXPECT_EQ(r.countMatches("OCZ"), 0u);
    EXPECT_FALSE(r.firstMatch("OCZ").has_value());

    // A default-constructed Regex behaves like a failed compile: not ok, and matching nothing.
    const Regex empty;
    EXPECT_FALSE(empty.ok());
    EXPECT_FALSE(empty.find("x"));
}

TEST(TextRegexTest, OptionsApply) {
    EXPECT_TRUE(Regex("version: 7", RegexOption::CaseInsensitive).find("VERSION: 7.3"));
    EXPECT_FALSE(Regex("a.b").find("a\nb"));
    EXPECT_TRUE(Regex("a.b", RegexOption::DotMatchesAll).find("a\nb"));
    EXPECT_TRUE(Regex("^b$", RegexOption::Multiline).find("a\nb\nc"));
    EXPECT_TRUE(Regex("a.b", RegexOption::Literal).find("xa.by"));
    EXPECT_FALSE(Regex("a.b", RegexOption::Literal).find("axb"));
}

TEST(TextRegexTest, FirstMatchGivesGroupsAndByteOffsets) {
    const Regex r(R"(VERSION: (\d{1,2}\.\d{1,2}) \$Id: drivedb.h (\d{1,5}) (\d{4}-\d{2}-\d{2}))",
                  RegexOption::CaseInsensitive);
    ASSERT_TRUE(r.ok()) << r.error();
    // groupCount counts the three capturing parentheses; the escaped dots and dollar sign are
    // literals, not groups.
    EXPECT_EQ(r.groupCount(), 3u);
    const std::string line = R"(  { "VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19 17:48:34Z chrfranke $",)";
    auto m = r.firstMatch(line);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19");
    EXPECT_EQ(m->group(1), "7.3");
    EXPECT_EQ(m->group(2), "5319");
    EXPECT_EQ(m->group(3), "2022-02-19");
    // Asking for a group beyond groupCount gives nullopt rather than throwing.
    EXPECT_EQ(m->group(4), std::nullopt);
    // begin and end are byte offsets into line, so the substring between them equals the match
    // text.
    EXPECT_EQ(line.substr(m->begin, m->end - m->begin), m->text);
}

TEST(TextRegexTest, GroupThatTookNoPartIsAbsent) {
    auto m = Regex("(a)|(b)").firstMatch("b");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), std::nullopt);
    EXPECT_EQ(m->group(2), "b");
}

TEST(TextRegexTest, Utf8InAndOutWithByteOffsets) {
    const std::string text = "Température ℃ 42";
    auto m = Regex(R"(℃ (\d+))").firstMatch(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "42");
    EXPECT_EQ(text.substr(m->begin, m->end - m->begin), "℃ 42");
    // In Température the é takes two bytes in UTF-8, yet one dot matches it because matching is by
    // code point.
    EXPECT_TRUE(Regex("^Temp.rature").find(text)) << "one dot is one code point";
    // Outside the BMP: one code point, two UTF-16 units.
    const std::string emoji = "x\xF0\x9F\x98\x80y";
    auto e = Regex("y").firstMatch(emoji);
    ASSERT_TRUE(e);
    // Worked: x is one byte and the four-byte sequence takes offsets 1 to 4, so y is reported at
    // byte 5, not at the UTF-16 index 3.
    EXPECT_EQ(e->begin, 5u);
    EXPECT_TRUE(Regex("^x.y$").find(emoji));
}

TEST(TextRegexTest, InvalidUtf8NeverMatchesByAccident) {
    const std::string bad =
        "ab\xFF\xFE"
        "cd";
    // A pattern holding an invalid byte does not match text that merely shares its valid prefix.
    EXPECT_FALSE(Regex("ab\xFF").find("ab"));
    EXPECT_FALSE(Regex("ab.cd").find(bad)) << "two bad bytes are not one character";
    EXPECT_TRUE(Regex("cd").find(bad));
    auto m = Regex("cd").firstMatch(bad);
    ASSERT_TRUE(m);
    // The two invalid bytes before cd keep their raw lengths in the offsets, so begin lands on the
    // c in the original string.
    EXPECT_EQ(bad.substr(m->begin, m->end - m->begin), "cd") << "offsets stay true to the original bytes";
}

TEST(TextRegexTest, CountAndAllMatches) {
    const Regex r("a*");
    EXPECT_EQ(Regex("ab").countMatches("ab ab abab"), 4u);
    // a* matches empty wherever there is no a; counting has to step past each empty match for the
    // loop to end at all.
    EXPECT_GT(r.countMatches("baaab"), 0u) << "empty matches do not loop forever";
    auto all = Regex(R"(\d+)").allMatches("12 a 345 b 6");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].text, "345");
}

// A RegexSubject keeps its text readable through utf8() and gives the same find and whole-match
// answers as a plain string.
TEST(TextRegexTest, SubjectPreparedOnceMatchesTheSame) {
    const RegexSubject subject("WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(subject.utf8(), "WDC WD10EZEX-08WN4A0");
    EXPECT_TRUE(Regex("WDC WD10EZEX-.*").matchesWhole(subject));
    EXPECT_TRUE(Regex("EZEX").find(subject));
    EXPECT_FALSE(Regex("EZEX").matchesWhole(subject));
}

TEST(TextRegexTest, CopiesShareTheCompiledPattern) {
    Regex a("x+");
    Regex b = a;
    EXPECT_TRUE(b.find("xx"));
    // b, a copy, and c, moved from a, both still match.
    Regex c = std::move(a);
    EXPECT_TRUE(c.find("x"));
}

// Eight threads each run 2000 rounds of three checks on one const Regex, mixing plain strings with
// a per-thread RegexSubject; every wrong answer is counted atomically, and the total must stay
// zero.
TEST(TextRegexTest, OneRegexUsedFromManyThreads) {
    const Regex r("(ST|WD)[0-9]{3,5}[A-Z]{2}[0-9]{3}-.*");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            const RegexSubject s("ST3000DM001-1ER166");
            for (int i = 0; i < 2000; ++i) {
                if (!r.matchesWhole("ST3000DM001-1ER166") || r.matchesWhole("XX") || !r.matchesWhole(s))
                    ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kelvane::text
