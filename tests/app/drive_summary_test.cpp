// What the drive list and the detail decide about a drive record: health, marks, units.

#include <gtest/gtest.h>

#include "app/attribute_rows.h"
#include "app/drive_summary.h"

namespace kelvane::app {
namespace {

// A SATA-style attribute row whose worst equals its value; a nonzero `nmlFail` sets the drive's
// own failure flag and a "FAILING NOW" condition, otherwise the condition reads "Never".
Value attribute(const char* id, const char* name, const char* value, const char* threshold, int nmlFail = 0) {
    return Value(Dictionary{{"ID", Value(id)},
                            {"attributeName", Value(name)},
                            {"value", Value(value)},
                            {"worst", Value(value)},
                            {"threshold", Value(threshold)},
                            {"rawValue", Value("0")},
                            {"condition", Value(nmlFail ? "FAILING NOW" : "Never")},
                            {"isNmlFail", Value(std::int32_t{nmlFail})}});
}

// An NVMe health row carries its number in "raw" with value and threshold both "0", so no
// threshold rule can judge it.
Value nvmeRow(const char* id, std::uint64_t raw) {
    return Value(
        Dictionary{{"ID", Value(id)}, {"raw", Value(raw)}, {"value", Value("0")}, {"threshold", Value("0")}});
}

// Every record shares model, serial, a capacity of 2000398934016 bytes and an "External" location;
// the life key is present only when `life` is given.
Dictionary record(Dictionary vsaDict, std::optional<std::int64_t> life, bool nvme = false) {
    Dictionary r{{"Drive Model", Value("M")},
                 {"Drive SN", Value("S")},
                 {"Drive Capacity", Value(std::uint64_t{2000398934016})},
                 {"Drive Location", Value("External")},
                 {"isNVMe", Value(nvme)},
                 {"vsaDict", Value(std::move(vsaDict))}};
    if (life) r["Drive LifeRemaining"] = Value(*life);
    return r;
}

// The cases show the rules: a value equal to its threshold fails (10 against 10) but a threshold
// of 0 does not; the drive's flag fails regardless of the value (80 against 6); life at or below
// the threshold of 5 is Low (3 and 5); NVMe warning bit 0x04 is a critical warning, and its life
// of 1 is marked Critical rather than Low.
TEST(DriveSummaryTest, JudgesHealthAndMarksLowLife) {
    struct Case {
        const char* what;
        Dictionary record;
        Health health;
        std::string text;
        LifeMark mark;
    } cases[] = {
        {"healthy", record({{"5", attribute("5", "Reallocated Sector Count", "100", "10")}}, 80),
         Health::Passed, "Passed", LifeMark::None},
        {"value at its threshold",
         record({{"5", attribute("5", "Reallocated Sector Count", "10", "10")},
                 {"9", attribute("9", "Power On Hours", "1", "0")}},
                80),
         Health::FailingAttributes, "Failing: Reallocated Sector Count", LifeMark::None},
        {"the drive's own failure flag",
         record({{"1", attribute("1", "Raw Read Error Rate", "80", "6", 1)}}, 3), Health::FailingAttributes,
         "Failing: Raw Read Error Rate", LifeMark::Low},
        {"no SMART data", record({}, std::nullopt), Health::NoSmartData, "No SMART data", LifeMark::None},
        {"NVMe critical warning", record({{"0", nvmeRow("0", 0x04)}}, 1, true), Health::CriticalWarning,
         "Critical warning: reliability degraded", LifeMark::Critical},
        {"at the threshold", record({{"231", attribute("231", "SSD Life Left", "5", "0")}}, 5),
         Health::Passed, "Passed", LifeMark::Low},
    };
    for (const auto& c : cases) {
        const auto drive = summarizeDrive("disk3", c.record, 5);
        EXPECT_EQ(drive.health, c.health) << c.what;
        EXPECT_EQ(drive.healthText, c.text) << c.what;
        EXPECT_EQ(drive.mark, c.mark) << c.what;
    }
    // "External" in "Drive Location" sets `external`, and 2000398934016 bytes reads as "2 TB" in
    // decimal units.
    const auto drive = summarizeDrive("disk3", record({}, std::nullopt), 5);
    EXPECT_TRUE(drive.external);
    EXPECT_EQ(drive.capacity, "2 TB");
}

// Decimal units rounded to three significant digits, with trailing zeros dropped: 1024209543168 is
// 1.024 TB shown as "1.02 TB", 61530439680 is "61.5 GB", and 999500000000 rounds up to 1000 GB and
// so reads "1 TB"; below 1000 bytes the count stays in B.
TEST(DriveSummaryTest, CapacitiesReadAsDrivesAreSold) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {500107862016, "500 GB"},
        {2000398934016, "2 TB"},
        {1024209543168, "1.02 TB"},
        {61530439680, "61.5 GB"},
        {999500000000, "1 TB"},
        {512, "512 B"},
        {0, "0 B"},
        {18000207937536, "18 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(capacityText(bytes), text) << bytes;
}

// Ids sort as numbers, not text: as strings "12" and "194" would come before "5" and "9";
// attribute 5 fails because its value 9 is below its threshold 10.
TEST(AttributeRowsTest, OrderedByNumberWithFailingRowsMarked) {
    const Dictionary vsaDict{{"194", attribute("194", "Temperature Celsius", "31", "0")},
                             {"12", attribute("12", "Power Cycle Count", "99", "20")},
                             {"5", attribute("5", "Reallocated Sector Count", "9", "10")},
                             {"9", attribute("9", "Power On Hours", "78", "0")}};
    const auto rows = attributeRows(vsaDict);
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"5", "9", "12", "194"}));
    EXPECT_TRUE(rows[0].failing);
    EXPECT_FALSE(rows[1].failing) << "a threshold of 0 never fails";
    EXPECT_EQ(rows[1].whenFailed, "Never");
}

// Temperature 306 K minus 273 gives 33 °C; 41027510 × 512000 bytes is about 21.006 × 10^12, so
// "21.01 TB"; a spare of 4 % under its 10 % threshold and any media error are alarming, while a
// critical warning of 0 reads "None".
TEST(AttributeRowsTest, NvmeHealthInPeoplesUnits) {
    const Dictionary vsaDict{{"0", nvmeRow("0", 0)},        {"1", nvmeRow("1", 306)},
                             {"3", nvmeRow("3", 4)},        {"4", nvmeRow("4", 10)},
                             {"5", nvmeRow("5", 3)},        {"48", nvmeRow("48", 41027510)},
                             {"128", nvmeRow("128", 1840)}, {"160", nvmeRow("160", 2)}};
    std::map<std::string, std::pair<std::string, bool>> lines;
    for (const auto& line : nvmeHealthLines(vsaDict)) lines[line.label] = {line.text, line.alarming};
    EXPECT_EQ(lines["Temperature"].first, "33 °C");
    EXPECT_EQ(lines["Data written"].first, "21.01 TB");  // 41027510 units of 512,000 bytes
    EXPECT_EQ(lines["Power-on hours"].first, "1,840 h");
    EXPECT_EQ(lines["Available spare"], std::make_pair(std::string("4 % (threshold 10 %)"), true));
    EXPECT_EQ(lines["Media errors"], std::make_pair(std::string("2"), true));
    EXPECT_EQ(lines["Critical warning"], std::make_pair(std::string("None"), false));
    // 0x03 sets bits 0 and 1, and the texts follow in bit order joined by a comma.
    EXPECT_EQ(criticalWarningText(0x03), "spare below threshold, temperature out of range");
}

}  // namespace
}  // namespace kelvane::app
