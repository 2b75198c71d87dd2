// Capabilities, polling times, "capArray" and "selftests".

#include <gtest/gtest.h>

#include "ata_test_support.h"
#include "driveaccess/ata/capabilities.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;

// Starts from a zeroed Sector and sets only the listed byte offsets, so every byte a test does not
// name is 0; the identify dictionary is passed through as well, and it feeds the last three
// capArray rows.
Dictionary caps(std::map<std::size_t, std::uint8_t> bytes, const Dictionary& identify = {}) {
    Sector s{};
    for (const auto& [at, v] : bytes) s[at] = v;
    return capabilities(s, identify);
}

// Dereferences without checks, so the result must hold a capArray key whose value is an array of
// dictionaries with at least i + 1 entries.
const Dictionary& row(const Dictionary& d, std::size_t i) {
    return *find(d, "capArray")->array()->at(i).dictionary();
}
// In these tests entry 0 of selftests is the short test and entry 1 the extended one, as
// PollingTimes checks by name.
const Dictionary& test(const Dictionary& d, std::size_t i) {
    return *find(d, "selftests")->array()->at(i).dictionary();
}

// Fixes the baseline for an empty sector: every flag is false, times are 0 or blank, and each
// self-test reads "N/A" because a polling time of 0 has no time to complete.
TEST(AtaCapabilitiesTest, AllZeroSector) {
    auto d = caps({});
    EXPECT_EQ(stringAt(d, "Offline data collection status"), "Never Started");
    for (const char* flag : {"Auto Offline Data Collection Enabled", "SMART Execute Offline Immediate",
                             "Auto Offline Data Collection", "Abort Offline Collection Upon Command",
                             "Offline Surface Scan Support", "Self-Test", "Conveyance Self-Test",
                             "Selective Self-Test", "Saves Data Before Power-Saving Mode", "Autosave"})
        EXPECT_EQ(*find(d, flag), Value(false)) << flag;
    EXPECT_EQ(*find(d, "Offline data collection time"), Value(""));
    EXPECT_EQ(stringAt(d, "Self-test status"), "Never Run");
    // Progress is 100 because the low nibble of byte 363 is 0, so no tenths of the test remain.
    EXPECT_EQ(*find(d, "Self-test progress"), Value::u8(100));
    EXPECT_EQ(*find(d, "Extended self-test polling time"), Value::u16(0));
    EXPECT_EQ(*find(d, "Short self-test polling time"), Value::u8(0));
    EXPECT_EQ(*find(d, "Conveyance self-test polling time"), Value::u8(0));
    EXPECT_EQ(stringAt(test(d, 0), "timeToComplete"), "N/A");
    EXPECT_EQ(stringAt(test(d, 1), "timeToComplete"), "N/A");
    // Stays 0 because bit 4 of byte 367, the self-test capability, is clear.
    EXPECT_EQ(*find(d, "isEnabledSelftest"), Value::i32(0));
    ASSERT_EQ(find(d, "capArray")->array()->size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(stringAt(row(d, i), "val0"), "");
        EXPECT_EQ(stringAt(row(d, i), "val1"), "");
    }
    // Pins the key count at 20, so adding or dropping a key in capabilities makes this test fail.
    EXPECT_EQ(d.size(), 20u);
}

TEST(AtaCapabilitiesTest, SelfTestStatusAndPercentage) {
    // 0xF3 has high nibble 15, "Test In Progress", and low nibble 3, so progress is 100 - 3 * 10 =
    // 70; byte 367 = 0x10 sets the self-test capability bit, which lets the status text through.
    auto d = caps({{363, 0xF3}, {367, 0x10}});
    EXPECT_EQ(stringAt(d, "Self-test status"), "Test In Progress 70%");
    EXPECT_EQ(*find(d, "Self-test progress"), Value::u8(70));
    EXPECT_EQ(*find(d, "isEnabledSelftest"), Value::i32(1));

    // Without the capability bit the status text falls back to "Never Run", but the progress value
    // is still decoded from byte 363.
    d = caps({{363, 0xF3}});
    EXPECT_EQ(stringAt(d, "Self-test status"), "Never Run") << "no self-test capability";
    EXPECT_EQ(*find(d, "Self-test progress"), Value::u8(70));

    struct Case {
        std::uint8_t b;
        const char* text;
        std::uint8_t pct;
    };
    // The high nibble picks the name, and nibbles 9 through 14 all give "Unknown". The low nibble
    // n gives 100 - 10 * n, wrapped to 8 bits: 0xFB gives 100 - 110 = -10, stored as 246, and 0x0F
    // gives 100 - 150 = -50, stored as 206. These names differ from the self-test log's result
    // names, for example "Pass" here against "Completed without error" there.
    const Case cases[] = {
        {0x00, "Pass 100%", 100},
        {0x10, "Aborted 100%", 100},
        {0x20, "Interrupted By Reset 100%", 100},
        {0x30, "Unknown Error 100%", 100},
        {0x40, "Unknown Failure 100%", 100},
        {0x50, "Electrical Failure 100%", 100},
        {0x60, "Servo/Seek Failure 100%", 100},
        {0x71, "Read Failure 90%", 90},
        {0x80, "Handling Damage 100%", 100},
        {0x90, "Unknown 100%", 100},
        {0xE0, "Unknown 100%", 100},
        {0xF9, "Test In Progress 10%", 10},
        {0xFA, "Test In Progress 0%", 0},
        {0xFB, "Test In Progress 246%", 246},
        {0x0F, "Pass 206%", 206},
    };
    for (const auto& c : cases) {
        auto r = caps({{363, c.b}, {367, 0x10}});
        EXPECT_EQ(stringAt(r, "Self-test status"), c.text) << int(c.b);
        EXPECT_EQ(*find(r, "Self-test progress"), Value::u8(c.pct)) << int(c.b);
    }
}

TEST(AtaCapabilitiesTest, OfflineCollectionStatusNames) {
    struct Case {
        std::uint8_t b;
        const char* name;
    };
    // Bit 7 of byte 362 is the enable flag and is ignored by the name for 0, 2, 4, 5 and 6. The
    // value 3 is only "In Progress" with bit 7 clear, because 0x83 reads "Reserved". Values 1, 7
    // and above, with or without bit 7, are also "Reserved".
    const Case cases[] = {{0, "Never Started"},     {128, "Never Started"},     {2, "Completed"},
                          {130, "Completed"},       {3, "In Progress"},         {0x83, "Reserved"},
                          {4, "Suspended by Host"}, {132, "Suspended by Host"}, {5, "Aborted by Host"},
                          {133, "Aborted by Host"}, {6, "Aborted by Device"},   {134, "Aborted by Device"},
                          {1, "Reserved"},          {129, "Reserved"},          {7, "Reserved"},
                          {127, "Reserved"},        {135, "Reserved"},          {255, "Reserved"}};
    for (const auto& c : cases)
        EXPECT_EQ(stringAt(caps({{362, c.b}}), "Offline data collection status"), c.name) << int(c.b);
    // Only bit 7 of byte 362 decides the enabled flag: 0x82 and 0x02 differ in that bit alone.
    EXPECT_EQ(*find(caps({{362, 0x82}}), "Auto Offline Data Collection Enabled"), Value(true));
    EXPECT_EQ(*find(caps({{362, 0x02}}), "Auto Offline Data Collection Enabled"), Value(false));
}

TEST(AtaCapabilitiesTest, PollingTimes) {
    // Byte 372 is the short time and byte 374 the conveyance time. Byte 373 = 0xFF sends the
    // extended time to the 16-bit little-endian word at bytes 375-376, 0x01A4 = 420 minutes. Byte
    // 367 = 0x10 turns on the self-test capability.
    auto d = caps({{372, 2}, {373, 0xFF}, {374, 5}, {375, 0xA4}, {376, 0x01}, {367, 0x10}});
    EXPECT_EQ(*find(d, "Extended self-test polling time"), Value::u16(420));
    EXPECT_EQ(*find(d, "Short self-test polling time"), Value::u8(2));
    EXPECT_EQ(*find(d, "Conveyance self-test polling time"), Value::u8(5));
    // 420 minutes is exactly 7 hours, so no minutes part follows; hour texts start with two
    // spaces.
    EXPECT_EQ(stringAt(test(d, 1), "timeToComplete"), "  7 hours");
    EXPECT_EQ(*find(test(d, 1), "pollingTime"), Value::u16(420));
    EXPECT_EQ(stringAt(test(d, 1), "name"), "Extended");
    EXPECT_EQ(stringAt(test(d, 1), "displayName"), "Extended offline");
    EXPECT_EQ(stringAt(test(d, 0), "timeToComplete"), "2 minutes");
    EXPECT_EQ(*find(test(d, 0), "pollingTime"), Value::u8(2));
    EXPECT_EQ(stringAt(test(d, 0), "name"), "Short");
    EXPECT_EQ(stringAt(test(d, 0), "displayName"), "Short offline");

    // Any byte 373 below 0xFF is the extended time itself, here 254, and the word at 375-376 is
    // then ignored.
    d = caps({{373, 0xFE}, {375, 0xA4}, {376, 0x01}});
    EXPECT_EQ(*find(d, "Extended self-test polling time"), Value::u16(254));

    // Bytes 364-365 form a little-endian word: 0x0258 = 600.
    d = caps({{364, 0x58}, {365, 0x02}});
    EXPECT_EQ(*find(d, "Offline data collection time"), Value::u16(600));
}

TEST(AtaCapabilitiesTest, TimeToComplete) {
    // 0 gives "N/A". Under 60 gives minutes only, singular for 1. From 60 on, two spaces, the
    // hours, and ", m minute(s)" only when the remainder is nonzero: 65535 = 1092 * 60 + 15.
    const std::pair<unsigned, const char*> cases[] = {
        {0, "N/A"},
        {1, "1 minute"},
        {2, "2 minutes"},
        {59, "59 minutes"},
        {60, "  1 hour"},
        {61, "  1 hour, 1 minute"},
        {62, "  1 hour, 2 minutes"},
        {120, "  2 hours"},
        {121, "  2 hours, 1 minute"},
        {420, "  7 hours"},
        {65535, "  1092 hours, 15 minutes"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(timeToComplete(t), text) << t;
}

TEST(AtaCapabilitiesTest, CapabilityFlagsAndCapArray) {
    // 0x80 in byte 362 sets the enabled flag, 0x7F in byte 367 sets the seven capability bits, and
    // 0x03 in byte 368 sets the power-saving and autosave bits, so every sector-based flag is
    // true.
    auto d = caps({{362, 0x80}, {367, 0x7F}, {368, 0x03}});
    for (const char* flag :
         {"SMART Execute Offline Immediate", "Auto Offline Data Collection",
          "Abort Offline Collection Upon Command", "Offline Surface Scan Support", "Self-Test",
          "Conveyance Self-Test", "Selective Self-Test", "Saves Data Before Power-Saving Mode", "Autosave",
          "Auto Offline Data Collection Enabled"})
        EXPECT_EQ(*find(d, flag), Value(true)) << flag;
    const char* names[8][2] = {
        {"Auto Offline Data Collection", "Auto Offline Data Collection Enabled"},
        {"Saves Data Before Power-Saving Mode", "Autosave"},
        {"SMART Execute Offline Immediate", "Abort Offline Collection Upon Command"},
        {"Self-Test", "Conveyance Self-Test"},
        {"Selective Self-Test", "Offline Surface Scan Support"},
        {"General Purpose Logging", "Error Logging"},
        {"SCT Status", "SCT Error Recovery Control"},
        {"SCT Feature Control", "SCT Data Table"},
    };
    // Each row holds exactly two key names and two marks. Rows 0 to 4 come from the sector and
    // show a check mark. Rows 5 to 7 take their values from the identify dictionary, which is
    // empty here, so they stay blank.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(stringAt(row(d, i), "key0"), names[i][0]);
        EXPECT_EQ(stringAt(row(d, i), "key1"), names[i][1]);
        EXPECT_EQ(stringAt(row(d, i), "val0"), i < 5 ? "✔" : "") << i;
        EXPECT_EQ(stringAt(row(d, i), "val1"), i < 5 ? "✔" : "") << i;
        EXPECT_EQ(row(d, i).size(), 4u);
    }
}

TEST(AtaCapabilitiesTest, RowsSixToEightComeFromIdentify) {
    // An i32 of 1 and a bool true both give a check mark, and an i32 of 0 does not. "SCT Error
    // Recovery Control" and "SCT Feature Control" are missing and show blank.
    Dictionary identify{{"General Purpose Logging", Value::i32(1)},
                        {"Error Logging", Value::i32(0)},
                        {"SCT Status", Value(true)},
                        {"SCT Data Table", Value(true)}};
    auto d = caps({}, identify);
    EXPECT_EQ(stringAt(row(d, 5), "val0"), "✔");
    EXPECT_EQ(stringAt(row(d, 5), "val1"), "");
    EXPECT_EQ(stringAt(row(d, 6), "val0"), "✔");
    EXPECT_EQ(stringAt(row(d, 6), "val1"), "") << "absent counts as false";
    EXPECT_EQ(stringAt(row(d, 7), "val0"), "");
    EXPECT_EQ(stringAt(row(d, 7), "val1"), "✔");
    // The result only reads the identify dictionary and does not copy its keys into itself.
    EXPECT_FALSE(find(d, "General Purpose Logging")) << "the IDENTIFY keys are not copied";
}

}  // namespace
}  // namespace kelvane::driveaccess
