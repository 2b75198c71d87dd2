// The log directory, the summary error log, msToTime and the self-test log.

#include <gtest/gtest.h>

#include "ata_test_support.h"
#include "driveaccess/ata/smart_logs.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;

// A version-1 directory lists every log that has a name, with the pages the drive reports
// (0 when it has none of it), in address order; addresses without a name are never listed.
TEST(AtaLogDirectoryTest, VersionOneListsEveryNamedLog) {
    // putWord writes little-endian 16-bit words, and word n holds the page count of log address n.
    Sector dir{};
    putWord(dir, 0, 1);
    putWord(dir, 1, 1);
    putWord(dir, 6, 1);
    putWord(dir, 225, 16);
    putWord(dir, 5, 9);  // reserved address: not listed
    auto d = smartLogs(dir);
    EXPECT_EQ(*find(d, "logDirVersion"), Value::u16(1));
    EXPECT_EQ(*find(d, "isEnabledLogDir"), Value::i32(1));
    // Each entry of logs also appears in logDir under its address as a decimal string, and the two
    // copies compare equal.
    const auto& logs = *find(d, "logs")->array();
    const auto& byAddress = *find(d, "logDir")->dictionary();
    EXPECT_EQ(byAddress.size(), logs.size());
    EXPECT_EQ(byAddress.count("5"), 0u);
    struct Row {
        std::size_t position;
        std::uint16_t address;
        const char* name;
        std::uint16_t pages;
    };
    // Position 4 holds address 6 because the named addresses 3 and 4 sit between it and address 2;
    // address 2 is listed with 0 pages because word 2 is never set.
    const Row rows[] = {
        {0, 1, "Summary SMART Error", 1},
        {1, 2, "Comprehensive SMART Error", 0},
        {4, 6, "SMART Selftest", 1},
        {logs.size() - 1, 225, "SCT Data Transfer", 16},
    };
    for (const auto& row : rows) {
        ASSERT_LT(row.position, logs.size());
        const auto& log = *logs[row.position].dictionary();
        EXPECT_EQ(*find(log, "logAddress"), Value::u16(row.address)) << row.name;
        EXPECT_EQ(stringAt(log, "name"), row.name);
        EXPECT_EQ(*find(log, "pages"), Value::u16(row.pages)) << row.name;
        EXPECT_EQ(*find(byAddress, std::to_string(row.address)), logs[row.position]) << row.name;
    }
}

TEST(AtaLogDirectoryTest, OtherVersionsListNothing) {
    Sector dir{};
    putWord(dir, 1, 1);
    // Only version 1 fills the lists; the version is still reported, and both containers exist but
    // are empty.
    for (std::uint16_t version : {0, 2}) {
        putWord(dir, 0, version);
        auto d = smartLogs(dir);
        EXPECT_EQ(*find(d, "logDirVersion"), Value::u16(version));
        EXPECT_EQ(*find(d, "isEnabledLogDir"), Value::i32(0));
        EXPECT_TRUE(find(d, "logs")->array()->empty());
        EXPECT_TRUE(find(d, "logDir")->dictionary()->empty());
    }
}

TEST(AtaErrorLogTest, MsToTime) {
    // The format is days:hours:minutes:seconds.millis, so 90061001 = 86400000 + 3600000 + 60000 +
    // 1001 gives 01:01:01:1.001. The largest 32-bit value, 4294967295 ms, is 49 days 17:02:47.295.
    EXPECT_EQ(msToTime(0), "00:00:00:0.000");
    EXPECT_EQ(msToTime(90061001), "01:01:01:1.001");
    EXPECT_EQ(msToTime(59999), "00:00:00:59.999");
    EXPECT_EQ(msToTime(0xFFFFFFFF), "49:17:02:47.295");
}

// Writes one command data structure (12 bytes) of structure k, command i.
void putCommand(Sector& log, int k, int i, std::array<std::uint8_t, 8> bytes, std::uint32_t ms) {
    // After a 2-byte header of version and index come five 90-byte structures. Each holds five
    // 12-byte command entries: 8 register bytes, then a little-endian millisecond stamp.
    std::size_t at = 2 + 90 * static_cast<std::size_t>(k - 1) + 12 * static_cast<std::size_t>(i);
    for (std::size_t b = 0; b < 8; ++b) log[at + b] = bytes[b];
    for (std::size_t b = 0; b < 4; ++b) log[at + 8 + b] = static_cast<std::uint8_t>(ms >> (8 * b));
}

void putError(Sector& log, int k, std::array<std::uint8_t, 8> bytes, std::uint8_t state,
              std::uint16_t hours) {
    // The error part starts after the five commands, at offset 60 of the structure. Its state byte
    // is at +27 and its 16-bit lifetime hours at +28. Byte 452 (2 + 5 * 90) holds the lifetime
    // error count.
    std::size_t at = 2 + 90 * static_cast<std::size_t>(k - 1) + 60;
    for (std::size_t b = 0; b < 8; ++b) log[at + b] = bytes[b];
    log[at + 27] = state;
    log[at + 28] = static_cast<std::uint8_t>(hours);
    log[at + 29] = static_cast<std::uint8_t>(hours >> 8);
}

TEST(AtaErrorLogTest, VersionOtherThanOneGivesNothing) {
    Sector log{};
    putError(log, 1, {0, 0x40, 1, 0, 0, 0, 0, 0x51}, 3, 10);
    log[0] = 0;
    // Any version other than 1 gives an empty dictionary, without even the count or version keys.
    EXPECT_TRUE(errorLog(log).empty());
    log[0] = 2;
    EXPECT_TRUE(errorLog(log).empty());
}

TEST(AtaErrorLogTest, AllStructuresEmpty) {
    Sector log{};
    log[0] = 1;
    // Bytes 452-453 form the little-endian lifetime count 0x1234, which is reported even when no
    // structure holds an error.
    log[452] = 0x34;
    log[453] = 0x12;
    auto d = errorLog(log);
    EXPECT_TRUE(find(d, "errorLog")->array()->empty());
    EXPECT_EQ(*find(d, "isEnabledErrorLog"), Value::i32(0));
    EXPECT_EQ(*find(d, "lifetimeErrors"), Value::u16(0x1234));
    EXPECT_EQ(*find(d, "errorLogVersion"), Value::u8(1));
    EXPECT_EQ(*find(d, "errorLogIndex"), Value::u8(0));
    EXPECT_EQ(d.size(), 5u);
}

TEST(AtaErrorLogTest, OnlyStructureThreeFilled) {
    Sector log{};
    log[0] = 1;
    log[1] = 3;
    putCommand(log, 3, 0, {0x00, 0x00, 0x08, 0x10, 0x20, 0x30, 0xE0, 0xC8}, 100);
    putCommand(log, 3, 1, {0x00, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}, 200);
    putCommand(log, 3, 4, {0x00, 0x00, 0x08, 0x10, 0x20, 0x30, 0xE0, 0x25}, 90061001);
    putError(log, 3, {0x00, 0x84, 0x08, 0x10, 0x20, 0x30, 0xE0, 0x51}, 0x13, 1234);
    // Structure 1 gets commands but no error registers, and it is left out of the list, so a
    // structure counts only when its error part is filled.
    putCommand(log, 1, 4, {0x00, 0x00, 0x08, 0x10, 0x20, 0x30, 0xE0, 0x25}, 5);  // commands but no error
    auto d = errorLog(log);
    const auto& errors = *find(d, "errorLog")->array();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(*find(d, "isEnabledErrorLog"), Value::i32(1));
    EXPECT_EQ(*find(d, "errorLogIndex"), Value::u8(3));
    const auto& e = *errors[0].dictionary();
    EXPECT_EQ(e.size(), 11u);
    EXPECT_EQ(*find(e, "index"), Value::i32(3));
    // The error takes its command name from the command in slot 4, code 0x25. Error byte 1 = 0x84
    // sets bits 7 and 2, which read " ABORT INTERFACE CRC" with a leading space. Bytes 3 to 5 give
    // the LBA 0x302010.
    EXPECT_EQ(stringAt(e, "command"), "READ DMA EXT");
    EXPECT_EQ(stringAt(e, "feature"), "");
    EXPECT_EQ(stringAt(e, "error"), " ABORT INTERFACE CRC");
    EXPECT_EQ(stringAt(e, "state"), "Active/Idle");
    EXPECT_EQ(stringAt(e, "device"), "0xE0");
    EXPECT_EQ(stringAt(e, "status"), "0x51");
    EXPECT_EQ(*find(e, "count"), Value::u8(8));
    EXPECT_EQ(*find(e, "lba"), Value::u32(0x302010));
    EXPECT_EQ(*find(e, "timestamp"), Value::u16(1234));

    const auto& cmnds = *find(e, "cmnds")->array();
    ASSERT_EQ(cmnds.size(), 5u);
    const auto& c4 = *cmnds[4].dictionary();
    EXPECT_EQ(c4.size(), 8u);
    EXPECT_EQ(*find(c4, "count"), Value::u8(8));
    // 3153936 is 0x302010: the low, middle and high LBA bytes 0x10, 0x20 and 0x30.
    EXPECT_EQ(*find(c4, "lba"), Value::u32(3153936));
    EXPECT_EQ(stringAt(c4, "device"), "0xE0");
    EXPECT_EQ(stringAt(c4, "command"), "READ DMA EXT");
    EXPECT_EQ(stringAt(c4, "timestamp"), "01:01:01:1.001");
    EXPECT_EQ(*find(c4, "index"), Value::i32(4));
    EXPECT_EQ(*find(c4, "transport"), Value::u8(0));
    const auto& c1 = *cmnds[1].dictionary();
    // Code 0xB0 is SMART, and its feature byte 0xD0 names the subcommand, here SMART READ DATA.
    EXPECT_EQ(stringAt(c1, "command"), "SMART");
    EXPECT_EQ(stringAt(c1, "feature"), "SMART READ DATA");
    EXPECT_EQ(stringAt(c1, "device"), "0xA0");
    const auto& c2 = *cmnds[2].dictionary();
    EXPECT_EQ(stringAt(c2, "command"), "NOP [Abort queued commands]") << "an unused command slot is code 0";
    EXPECT_EQ(stringAt(c2, "timestamp"), "00:00:00:0.000");
}

TEST(AtaErrorLogTest, StructuresInOrderOneToFive) {
    Sector log{};
    log[0] = 1;
    log[1] = 2;  // the index does not change the order
    // The error structures are filled out of order and with index 2, yet come back sorted 1, 2, 5;
    // the empty structures 3 and 4 are skipped.
    for (int k : {5, 1, 2})
        putError(log, k, {0, 0x40, 1, 0, 0, 0, 0, 0x51}, 0x04, static_cast<std::uint16_t>(k));
    auto d = errorLog(log);
    const auto& errors = *find(d, "errorLog")->array();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(*find(*errors[0].dictionary(), "index"), Value::i32(1));
    EXPECT_EQ(*find(*errors[1].dictionary(), "index"), Value::i32(2));
    EXPECT_EQ(*find(*errors[2].dictionary(), "index"), Value::i32(5));
    EXPECT_EQ(stringAt(*errors[0].dictionary(), "state"), "Executing SMART off-line or self-test");
    EXPECT_EQ(stringAt(*errors[0].dictionary(), "error"), " UNCORRECTABLE ERROR");
}

void putDescriptor(Sector& log, int n, std::uint8_t type, std::uint8_t status, std::uint16_t hours,
                   std::uint8_t checkpoint = 0, std::uint32_t lba = 0) {
    // Descriptor n, counted from 1, starts at 2 + 24 * (n - 1). It holds the type, a status byte
    // (high nibble result, low nibble remaining tenths), little-endian hours, a checkpoint and a
    // 4-byte little-endian LBA. Byte 508 names the newest descriptor.
    std::size_t at = 2 + 24 * static_cast<std::size_t>(n - 1);
    log[at] = type;
    log[at + 1] = status;
    log[at + 2] = static_cast<std::uint8_t>(hours);
    log[at + 3] = static_cast<std::uint8_t>(hours >> 8);
    log[at + 4] = checkpoint;
    for (std::size_t b = 0; b < 4; ++b) log[at + 5 + b] = static_cast<std::uint8_t>(lba >> (8 * b));
}

TEST(AtaSelftestLogTest, NewestFirstFromTheIndex) {
    Sector log{};
    putWord(log, 0, 1);
    // The index points at descriptor 2, so it becomes Num 1 and descriptor 1 becomes Num 2.
    log[508] = 2;
    putDescriptor(log, 1, 0x02, 0x00, 100);
    putDescriptor(log, 2, 0x01, 0x71, 200, 0, 0x00ABCDEF);
    auto d = selftestLog(log);
    EXPECT_EQ(*find(d, "selftestLogStructRev"), Value::u16(1));
    EXPECT_EQ(*find(d, "isEnabledSelftestResults"), Value::i32(1));
    const auto& results = *find(d, "selftestResults")->array();
    ASSERT_EQ(results.size(), 2u);
    const auto& newest = *results[0].dictionary();
    EXPECT_EQ(*find(newest, "Num"), Value::i32(1));
    EXPECT_EQ(stringAt(newest, "Type"), "Short offline");
    // Status 0x71 is result 7 with 1 tenth left, which gives 90%, and result 7 carries the LBA.
    EXPECT_EQ(stringAt(newest, "Status"), "Read Failure 90%");
    EXPECT_EQ(*find(newest, "LifetimeHours"), Value::u16(200));
    EXPECT_EQ(*find(newest, "LBAFirstError"), Value::u64(0x00ABCDEF));
    EXPECT_EQ(newest.size(), 5u);
    const auto& older = *results[1].dictionary();
    EXPECT_EQ(*find(older, "Num"), Value::i32(2));
    EXPECT_EQ(stringAt(older, "Type"), "Extended offline");
    EXPECT_EQ(stringAt(older, "Status"), "Completed without error 100%");
    EXPECT_EQ(*find(older, "LBAFirstError"), Value(""));
}

TEST(AtaSelftestLogTest, WrapsAroundAndEmptyDescriptorsUseTheirNumber) {
    Sector log{};
    putWord(log, 0, 1);
    // Walking back from descriptor 1 wraps to 21. Descriptor 21 is all zero, so it is skipped but
    // still uses Num 2; descriptor 20 gets Num 3, and the empty descriptors 19 down to 2 are
    // skipped.
    log[508] = 1;
    putDescriptor(log, 1, 0x01, 0x00, 30);
    // descriptor 21 is empty; 20 holds the test before
    putDescriptor(log, 20, 0x81, 0x20, 10);
    auto results = *find(selftestLog(log), "selftestResults")->array();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(*find(*results[0].dictionary(), "Num"), Value::i32(1));
    EXPECT_EQ(*find(*results[1].dictionary(), "Num"), Value::i32(3)) << "descriptor 21 used up number 2";
    EXPECT_EQ(stringAt(*results[1].dictionary(), "Type"), "Short captive");
    EXPECT_EQ(stringAt(*results[1].dictionary(), "Status"), "Interrupted (host reset) 100%");
}

TEST(AtaSelftestLogTest, EmptyWhenRevisionIsNotOneOrIndexIsZero) {
    Sector log{};
    putDescriptor(log, 1, 0x01, 0x00, 30);
    log[508] = 1;
    // With revision 2 the results key is still present but empty, and the revision is reported as
    // read.
    putWord(log, 0, 2);
    auto d = selftestLog(log);
    EXPECT_TRUE(find(d, "selftestResults")->array()->empty());
    EXPECT_EQ(*find(d, "isEnabledSelftestResults"), Value::i32(0));
    EXPECT_EQ(*find(d, "selftestLogStructRev"), Value::u16(2));
    putWord(log, 0, 1);
    log[508] = 0;
    EXPECT_TRUE(find(selftestLog(log), "selftestResults")->array()->empty());
    log[508] = 22;  // names no descriptor
    EXPECT_TRUE(find(selftestLog(log), "selftestResults")->array()->empty());
}

TEST(AtaSelftestLogTest, TypeAndResultNames) {
    // Types 0 to 4 and 127 are the offline forms, and 129 to 132 the captive ones. Any other type
    // prints as "Vendor/Reserved-" with two lowercase hex digits.
    EXPECT_EQ(selftestTypeName(0x81), "Short captive");
    EXPECT_EQ(selftestTypeName(0x80), "Vendor/Reserved-(0x80)");
    EXPECT_EQ(selftestTypeName(0), "Offline");
    EXPECT_EQ(selftestTypeName(3), "Conveyance offline");
    EXPECT_EQ(selftestTypeName(4), "Selective offline");
    EXPECT_EQ(selftestTypeName(127), "Abort offline");
    EXPECT_EQ(selftestTypeName(130), "Extended captive");
    EXPECT_EQ(selftestTypeName(131), "Conveyance captive");
    EXPECT_EQ(selftestTypeName(132), "Selective captive");
    EXPECT_EQ(selftestTypeName(0xAB), "Vendor/Reserved-(0xab)");
    const char* results[] = {
        "Completed without error", "Aborted by host",    "Interrupted (host reset)", "Fatal Error",
        "Unknown Failure",         "Electrical Failure", "Servo/Seek Failure",       "Read Failure",
        "Handling Damage"};
    for (unsigned r = 0; r <= 8; ++r) EXPECT_EQ(selftestResultName(r), results[r]);
    for (unsigned r = 9; r <= 14; ++r) EXPECT_EQ(selftestResultName(r), "Unknown");
    EXPECT_EQ(selftestResultName(15), "Test In Progress");
}

TEST(AtaSelftestLogTest, LbaOnlyForResultsThreeToEight) {
    for (unsigned result = 0; result < 16; ++result) {
        Sector log{};
        putWord(log, 0, 1);
        log[508] = 1;
        // The result goes in the high nibble, so the low nibble is 0 and every case is 100%
        // remaining; only results 3 to 8 report the LBA, and the others report an empty string.
        putDescriptor(log, 1, 1, static_cast<std::uint8_t>(result << 4), 1, 0, 77);
        const auto decoded = selftestLog(log);
        const auto& r = *find(decoded, "selftestResults")->array()->at(0).dictionary();
        if (result >= 3 && result <= 8) {
            EXPECT_EQ(*find(r, "LBAFirstError"), Value::u64(77)) << result;
        } else {
            EXPECT_EQ(*find(r, "LBAFirstError"), Value("")) << result;
        }
    }
}

}  // namespace
}  // namespace kelvane::driveaccess
