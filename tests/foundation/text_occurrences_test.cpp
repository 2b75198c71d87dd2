/*
 * Checks two functions. components splits text at each occurrence of a separator into views of the
 * input, keeping empty pieces. replaceOccurrences builds a new string. Both scan left to right
 * without overlap, and an empty separator or search string leaves the text whole.
 */
#include "foundation/text/occurrences.h"

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(TextOccurrencesTest, ComponentsKeepEmptyPieces) {
    EXPECT_EQ(components("a},\nb},\n", "},\n"), (Pieces{"a", "b", ""}));
    EXPECT_EQ(components("", ","), (Pieces{""}));
    EXPECT_EQ(components(",,", ","), (Pieces{"", "", ""}));
    EXPECT_EQ(components("abc", ""), (Pieces{"abc"}));
    EXPECT_EQ(components("9,raw48,Name,HDD", ","), (Pieces{"9", "raw48", "Name", "HDD"}));
    // Worked: the first "aa" at offset 0 leaves an empty piece before it, and the search resumes
    // at offset 2, so only "a" remains.
    EXPECT_EQ(components("aaa", "aa"), (Pieces{"", "a"})) << "left to right, no overlap";
}

TEST(TextOccurrencesTest, ReplaceEveryOccurrenceOnce) {
    EXPECT_EQ(replaceOccurrences("-v 1 -v 2", "-v ", "!-v "), "!-v 1 !-v 2");
    // The first " Rd " match takes the space after it, so the next search starts at "Rd  " with no
    // leading space and the second Rd stays.
    EXPECT_EQ(replaceOccurrences("x Rd Rd  ", " Rd ", " Read "), "x Read Rd  ") << "the space is not shared";
    EXPECT_EQ(replaceOccurrences("aaa", "a", "aa"), "aaaaaa") << "replacements are not searched again";
    EXPECT_EQ(replaceOccurrences("abc", "", "x"), "abc");
    EXPECT_EQ(replaceOccurrences("abc", "d", "x"), "abc");
    EXPECT_EQ(replaceOccurrences("\"a\"\n\"b\"", "\"\n\"", ""), "\"ab\"");
    EXPECT_EQ(replaceOccurrences("Temp ℃ ℃", "℃", "C"), "Temp C C");
}

}  // namespace
}  // namespace kelvane::text
