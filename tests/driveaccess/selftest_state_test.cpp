// A drive's self-tests in one shape for ATA and NVMe: the test running now and its progress,
// and the newest results of its self-test log.

#include <gtest/gtest.h>

#include <vector>

#include "driveaccess/ata/selftest_state.h"
#include "driveaccess/nvme/nvme_selftest_log.h"

namespace kelvane::driveaccess {
namespace {

using platform::Sector;

// Writes the low `width` bytes of value at offset, least significant first. For example, 1200 with
// width 2 stores 0xB0 and then 0x04.
void putLE(std::span<std::uint8_t> b, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// In byte 363, a high nibble of 0xF marks a test in progress and the low nibble counts the tenths
// still to do. percentDone is 100 minus ten per tenth: 0xF9 gives 10 and 0xF0 gives 100. Any other
// high nibble means no test runs.
TEST(AtaSelfTestStateTest, ExecutionStatusTellsWhetherATestRunsAndHowFarItIs) {
    struct Case {
        std::uint8_t byte363;
        bool running;
        std::optional<unsigned> percentDone;
    };
    for (const auto& c : {Case{0xF9, true, 10u}, Case{0xF1, true, 90u}, Case{0xF0, true, 100u},
                          Case{0xFF, true, std::nullopt},  // remaining tenths beyond nine: no figure
                          Case{0x00, false, std::nullopt}, Case{0x73, false, std::nullopt}}) {
        Sector data{};
        data[363] = c.byte363;
        // A null log pointer means no self-test log was read, so the results stay empty.
        const auto state = ataSelfTestState(data, nullptr);
        EXPECT_EQ(state.running, c.running) << int(c.byte363);
        EXPECT_EQ(state.percentDone, c.percentDone) << int(c.byte363);
        EXPECT_TRUE(state.results.empty());
    }
}

TEST(AtaSelfTestStateTest, LogResultsNewestFirstWithTheFailingLbaOfAFault) {
    Sector log{};
    putLE(log, 0, 1, 2);  // revision 1
    auto descriptor = [&](unsigned number, std::uint8_t type, std::uint8_t status, std::uint16_t hours,
                          std::uint32_t lba) {
        // Descriptors are 24 bytes each, start at offset 2 and are numbered from 1. Descriptor 3
        // therefore starts at 2 + 48 = 50.
        const std::size_t at = 2 + 24 * (number - 1);
        log[at] = type;
        log[at + 1] = status;
        putLE(log, at + 2, hours, 2);
        // The hours take two bytes at offset 2 of a descriptor, and the LBA takes four
        // little-endian bytes at offset 5.
        putLE(log, at + 5, lba, 4);
    };
    descriptor(1, 1, 0x00, 1200, 0);         // short, passed
    descriptor(2, 2, 0x79, 1210, 0x123456);  // extended, read failure with 90 % to do
    descriptor(3, 1, 0x10, 1220, 0xFFFF);    // short, aborted by the host: no LBA
    // Byte 508 names the newest descriptor. Results are read back from there, which is why
    // descriptor 3 comes first in want.
    log[508] = 3;
    const auto state = ataSelfTestState(Sector{}, &log);
    // Only the failed entry reports its LBA. The aborted entry carries 0xFFFF and the passed entry
    // carries 0, yet both get nullopt.
    const std::vector<SelfTestResult> want{
        {"Short offline", "Aborted by host", false, 1220, std::nullopt},
        {"Extended offline", "Read Failure", true, 1210, 0x123456},
        {"Short offline", "Completed without error", false, 1200, std::nullopt},
    };
    EXPECT_EQ(state.results, want);
}

// Byte 0 holds the current operation and byte 1 its completion. Twenty 28-byte entries follow from
// offset 4.
std::vector<std::uint8_t> nvmeLog(std::uint8_t operation, std::uint8_t completion) {
    std::vector<std::uint8_t> log(kSelfTestLogSize, 0);
    log[0] = operation;
    log[1] = completion;
    // Byte 4 + 28 × i is byte 0 of entry i. A value of 0x0F there marks the entry unused, so only
    // entries a test fills become results.
    for (std::size_t i = 0; i < 20; ++i) log[4 + 28 * i] = 0x0F;  // every entry unused
    return log;
}

// The high nibble of codeAndResult names the test (1 short, 2 extended, going by the expected
// names) and the low nibble its result. In these tests a valid byte of 0x02 makes the LBA
// reported. Hours and LBA take eight bytes each, at offsets 4 and 16.
void putNvmeResult(std::vector<std::uint8_t>& log, std::size_t index, std::uint8_t codeAndResult,
                   std::uint8_t valid, std::uint64_t hours, std::uint64_t lba) {
    auto entry = std::span(log).subspan(4 + 28 * index, 28);
    entry[0] = codeAndResult;
    entry[2] = valid;
    putLE(entry, 4, hours, 8);
    putLE(entry, 16, lba, 8);
}

TEST(NvmeSelfTestLogTest, OperationInProgressAndItsCompletion) {
    struct Case {
        std::uint8_t operation, completion;
        bool running;
        std::optional<unsigned> percentDone;
        std::string test;
    };
    // Completion 0x85 gives 5 because bit 7 is not counted. Operation 0 means nothing runs, and
    // 0x0E is reported as a vendor-specific test.
    for (const auto& c : {Case{0x00, 0x00, false, std::nullopt, ""}, Case{0x01, 0x2A, true, 42u, "Short"},
                          Case{0x02, 0x85, true, 5u, "Extended"},  // bit 7 is reserved
                          Case{0x0E, 0x00, true, 0u, "Vendor specific"}}) {
        const auto state = nvmeSelfTestState(nvmeLog(c.operation, c.completion));
        EXPECT_EQ(state.running, c.running) << int(c.operation);
        EXPECT_EQ(state.percentDone, c.percentDone) << int(c.operation);
        EXPECT_EQ(state.runningTest, c.test);
        EXPECT_TRUE(state.results.empty());
    }
}

TEST(NvmeSelfTestLogTest, ResultsSkipUnusedEntriesAndNameTheLbaOnlyWhenValid) {
    auto log = nvmeLog(0, 0);
    // Entry 1 stays unused and is skipped, so the three results come from entries 0, 2 and 3, in
    // log order.
    putNvmeResult(log, 0, 0x27, 0x02, 5000, 0xABCDEF);  // extended, failed segments, LBA valid
    putNvmeResult(log, 2, 0x10, 0x00, 4990, 0x77);      // short, passed; LBA not valid
    putNvmeResult(log, 3, 0x21, 0x00, 4980, 0);         // extended, aborted by a self-test command
    const std::vector<SelfTestResult> want{
        {"Extended", "Completed with failed segments", true, 5000, 0xABCDEF},
        {"Short", "Completed without error", false, 4990, std::nullopt},
        {"Extended", "Aborted by a Device Self-test command", false, 4980, std::nullopt},
    };
    EXPECT_EQ(nvmeSelfTestState(log).results, want);
}

TEST(NvmeSelfTestLogTest, AShortBufferGivesWhatFitsAndNoneGivesNothing) {
    auto log = nvmeLog(0x01, 50);
    putNvmeResult(log, 0, 0x10, 0, 7, 0);
    putNvmeResult(log, 1, 0x10, 0, 6, 0);
    // 4 + 28 + 10 bytes hold the header, all of entry 0 and ten bytes of entry 1. Only the whole
    // entry becomes a result, while the header still reports the running test.
    const auto part = nvmeSelfTestState(std::span(log).first(4 + 28 + 10));
    EXPECT_TRUE(part.running);
    ASSERT_EQ(part.results.size(), 1u);
    EXPECT_EQ(part.results[0].powerOnHours, 7u);
    // An empty span gives a default state: nothing running, no figure and no results.
    EXPECT_EQ(nvmeSelfTestState({}), SelfTestState{});
    // A log a controller never wrote (or an absent recording) reads as all zeros: no results.
    EXPECT_TRUE(nvmeSelfTestState(std::vector<std::uint8_t>(kSelfTestLogSize, 0)).results.empty());
}

}  // namespace
}  // namespace kelvane::driveaccess
