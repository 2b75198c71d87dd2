/*
 * Checks forEachLine, which hands each piece of a file split at line feeds to a callback and
 * returns how many pieces there were, or nullopt with an error code. The fixture writes the bytes
 * under test to one file in a per-test folder. The lines helper collects the pieces and asserts
 * that the returned count equals the number of callbacks. The cases cover empty and trailing
 * pieces, lines that straddle read chunks, lines cut at a byte limit, and paths that are not
 * regular files.
 */
#include "foundation/files/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane::files {
namespace {

namespace fs = std::filesystem;

class LineReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvane-lines-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Every call overwrites the same file, so the case loop reuses it.
    fs::path write(const std::string& bytes) {
        const fs::path file = dir_ / "log";
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // Callers pass a smaller maxLineBytes to force lines to be cut.
    static std::vector<std::string> lines(const fs::path& file,
                                          std::size_t maxLineBytes = kDefaultMaxLineBytes) {
        std::vector<std::string> seen;
        std::error_code error;
        const auto count = forEachLine(
            file, [&](std::string_view line) { seen.emplace_back(line); }, error, maxLineBytes);
        EXPECT_TRUE(count.has_value()) << error.message();
        // value_or(0) keeps the comparison defined when the count is missing; the check above has
        // already failed in that case.
        EXPECT_EQ(count.value_or(0), seen.size());
        return seen;
    }

    fs::path dir_;
};

TEST_F(LineReaderTest, SplitsAtEveryLineFeedKeepingEmptyPieces) {
    struct Case {
        std::string bytes;
        std::vector<std::string> pieces;
    };
    // Each n line feeds give n+1 pieces, except that an empty file gives none. "\r" stays in the
    // piece because only "\n" splits.
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one", ""}},
        {"one\ntwo", {"one", "two"}},
        {"\n\n", {"", "", ""}},
        {"a\r\nb", {"a\r", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(write(c.bytes)), c.pieces) << testing::PrintToString(c.bytes);
}

TEST_F(LineReaderTest, LinesThatCrossChunkBoundariesArriveWhole) {
    // Lines of growing odd lengths put the line feeds at every offset of the 1 MiB chunks.
    std::vector<std::string> expected;
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < 3 * (1u << 20); ++i) {
        // Lengths run from 1 to 70000 bytes, stepping by 7919: i=0 gives 1, i=1 gives 7920, i=9
        // gives 1+71271%70000=1272.
        expected.push_back(std::string(1 + (i * 7919) % 70000, static_cast<char>('a' + i % 26)));
        bytes += expected.back() + "\n";
    }
    // The final "\n" produces one more, empty, piece.
    expected.emplace_back();
    // No line is longer than 70000 bytes, so none reaches the 1 MiB limit passed here and none is
    // cut.
    EXPECT_EQ(lines(write(bytes), 1u << 20), expected);
}

TEST_F(LineReaderTest, AnOverlongLineIsCutButStillCountsOnce) {
    const std::string huge(3 * (1u << 20), 'x');
    // With a limit of 100, the 3 MiB line comes back as its first 100 bytes and the rest is
    // skipped up to its line feed. That is why "last" is still the third piece and the extra x's
    // never appear.
    const auto seen = lines(write("first\n" + huge + "\nlast"), 100);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], std::string(100, 'x'));
    EXPECT_EQ(seen[2], "last");
}

TEST_F(LineReaderTest, OnlyRegularFilesAreRead) {
    std::error_code error;
    int calls = 0;
    const auto count = [&](const fs::path& p) {
        return forEachLine(
            p, [&](std::string_view) { ++calls; }, error);
    };
    // A nullopt result converts to false.
    EXPECT_FALSE(count(dir_ / "missing"));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // A folder fails too; the test only checks that some error is set.
    EXPECT_FALSE(count(dir_));
    EXPECT_TRUE(error);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(count(fifo));  // must not block waiting for a writer
    // The callback never ran for any of the three paths.
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kelvane::files
