// The NVMe error log: entries of 64 bytes; unused entries (error count 0) left out.

#include <gtest/gtest.h>

#include <vector>

#include "driveaccess/nvme/nvme_error_log.h"

namespace kelvane::driveaccess {
namespace {

// Same little-endian writer as the other tests, over a plain byte vector.
void putLE(std::vector<std::uint8_t>& b, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Layout of one 64-byte entry. The error count is the 8 bytes at 0, followed by sqid at 8, cmdid
// at 10, status at 12, pel at 14, lba at 16 (8 bytes), nsid at 24 (4 bytes) and vsia at 28.
// errorCount, sqid and lba stay numbers. The rest become lowercase hex zero-padded to the field
// width, so 0x24 in two bytes becomes "0024".
TEST(NvmeErrorLogTest, EntryFields) {
    std::vector<std::uint8_t> log(kErrorLogBufferSize, 0);
    putLE(log, 0, 0x1122334455667788ull, 8);
    putLE(log, 8, 0xBEEF, 2);
    putLE(log, 10, 0x1A2B, 2);
    putLE(log, 12, 0x4281, 2);
    putLE(log, 14, 0x0024, 2);
    putLE(log, 16, 0xFEDCBA9876543210ull, 8);
    putLE(log, 24, 0xFFFFFFFF, 4);
    log[28] = 0x01;
    // The second argument is how many entries to walk from the start of the log.
    const Array entries = errorLogEntries(log, 1);
    ASSERT_EQ(entries.size(), 1u);
    const Dictionary want{
        {"errorCount", Value::u64(0x1122334455667788ull)},
        {"sqid", Value::u16(0xBEEF)},
        {"cmdid", Value("1a2b")},
        {"status", Value("4281")},
        {"pel", Value("0024")},
        {"lba", Value::u64(0xFEDCBA9876543210ull)},
        {"nsid", Value("ffffffff")},
        {"vsia", Value("01")},
    };
    EXPECT_EQ(*entries[0].dictionary(), want);
}

// Entry 1 has error count 0 and is dropped despite its sqid. Entry 3 lies past the requested 3
// entries, so asking for 4 returns three entries and asking for 0 returns none.
TEST(NvmeErrorLogTest, UnusedEntriesLeftOutAndOnlyTheRequestedOnesWalked) {
    std::vector<std::uint8_t> log(kErrorLogBufferSize, 0);
    putLE(log, 0 * 64, 12, 8);
    putLE(log, 1 * 64 + 8, 5, 2);  // error count 0 with other fields set: still unused
    putLE(log, 2 * 64, 11, 8);
    putLE(log, 3 * 64, 10, 8);  // beyond "elpe" 3
    const Array entries = errorLogEntries(log, 3);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].dictionary()->at("errorCount"), Value::u64(12));
    EXPECT_EQ(entries[1].dictionary()->at("errorCount"), Value::u64(11));
    EXPECT_TRUE(errorLogEntries(log, 0).empty());
    EXPECT_EQ(errorLogEntries(log, 4).size(), 3u);
}

// 138 bytes hold two whole 64-byte entries. A request for 255 is cut to the entries that fit
// completely, so the 10 bytes of a third entry are ignored.
TEST(NvmeErrorLogTest, NeverReadsPastTheBuffer) {
    std::vector<std::uint8_t> shortLog(2 * 64 + 10, 0);
    putLE(shortLog, 0, 1, 8);
    putLE(shortLog, 64, 2, 8);
    putLE(shortLog, 128, 3, 8);  // a partial third entry is not an entry
    EXPECT_EQ(errorLogEntries(shortLog, 255).size(), 2u);
}

// A 64-byte entry is 16 four-byte double words. 255 entries give 4080 double words, or 16320
// bytes, which must fit in kErrorLogBufferSize.
TEST(NvmeErrorLogTest, DoubleWordsAreSixteenPerEntry) {
    EXPECT_EQ(errorLogDoubleWords(1), 16u);
    EXPECT_EQ(errorLogDoubleWords(3), 48u);  // three entries, not four
    EXPECT_EQ(errorLogDoubleWords(255), 4080u);
    EXPECT_LE(errorLogDoubleWords(255) * 4u, kErrorLogBufferSize);
}

}  // namespace
}  // namespace kelvane::driveaccess
