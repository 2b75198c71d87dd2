#include "drivedb/drivedb_tables.h"

#include <optional>
#include <string>

#include "drivedb/drivedb_parser.h"

#include <gtest/gtest.h>

namespace kelvane::drivedb {
namespace {

TEST(DriveDBTablesTest, FirmwareBugDescriptions) {
    EXPECT_EQ(firmwareBugDescription("nologdir"), "Avoids reading GP/SMART Log Directories");
    EXPECT_EQ(firmwareBugDescription("samsung"), "Fixes byte order in some SMART data");
    EXPECT_EQ(firmwareBugDescription("samsung2"), "Fixes byte order in some SMART data");
    EXPECT_EQ(firmwareBugDescription("samsung3"), "Fixes completed-selftest reported as in-progress");
    EXPECT_EQ(firmwareBugDescription("xerrorlba"),
              "Fixes LBA byte ordering in Ext. Comprehensive SMART error log");
    EXPECT_EQ(firmwareBugDescription("swapid"), std::nullopt);
    EXPECT_EQ(firmwareBugDescription("Samsung"), std::nullopt) << "case-sensitive";
}

// What a two-part "-v" preset becomes in a parsed entry: a shorthand keyword brings its format
// and its (expanded) name; "increasing" is looked up under the attribute's number; anything
// else is a format of its own, with no name.
TEST(DriveDBTablesTest, ShorthandPresetsGiveTheirFormatAndName) {
    constexpr const char* kVersionEntry =
        "  { \"VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19 17:48:34Z x $\",\n"
        "    \"-\", \"-\",\n"
        "    \"Version information\",\n"
        "    \"\"\n"
        "  },\n";
    struct Case {
        const char* preset;
        const char* fmt;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"9,minutes", "min2hour", "Power On Minutes"},
        {"9,halfminutes", "halfmin2hour", "Power On Half Minutes"},
        {"194,temp", "tempminmax", "Temperature \xE2\x84\x83"},  // its trailing blank trimmed
        {"231,10xCelsius", "temp10x", "Temperature \xE2\x84\x83 x10"},
        {"193,loadunload", "raw24/raw24", ""},  // a present, empty name
        {"198,offlinescanuncsectorct", "raw48", "Offline Scan UNC Sector Count"},
        {"197,increasing", "raw48", "Total Pending Sectors"},
        {"198,increasing", "raw48", "Total Offline Uncorrectable"},
        {"194,increasing", "increasing", std::nullopt},  // no row for 194
        {"9,Minutes", "Minutes", std::nullopt},          // keywords are case-sensitive
        {"5,raw16(raw16)", "raw16(raw16)", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string(kVersionEntry) + "  { \"F\", \"M\", \"\", \"\", \"-v " + c.preset + "\" },\n";
        const DriveDBContents db = parseDriveDBText(text);
        ASSERT_EQ(db.drives.size(), 1u) << c.preset;
        ASSERT_EQ(db.drives[0].attributes.size(), 1u) << c.preset;
        const AttributePreset& preset = db.drives[0].attributes[0];
        EXPECT_EQ(preset.fmt, c.fmt) << c.preset;
        EXPECT_EQ(preset.name, c.name) << c.preset;
    }
}

TEST(DriveDBTablesTest, NameExpansionWorkedExamples) {
    EXPECT_EQ(expandAttributeName("Power Cycle Count"), "Power Cycle Count");
    EXPECT_EQ(expandAttributeName("Pwr Cycle Ct"), "Power Cycle Count");
    EXPECT_EQ(expandAttributeName("Unknown Apple Attrib"), "Unknown Apple Attribute");
    EXPECT_EQ(expandAttributeName("Temperature \xE2\x84\x83 "), "Temperature \xE2\x84\x83");
    EXPECT_EQ(expandAttributeName(""), "");
}

TEST(DriveDBTablesTest, NameExpansionDetails) {
    // A name ending in "Attr" is expanded once, not twice: the decided order.
    EXPECT_EQ(expandAttributeName("Unknown Apple Attr"), "Unknown Apple Attribute");
    // "Unc " brings its own leading space, so the space before it doubles.
    EXPECT_EQ(expandAttributeName("Reported Unc Errs"), "Reported  Uncorrectable Errors");
    // Keys with a leading space never match the first word.
    EXPECT_EQ(expandAttributeName("Rd Errs"), "Rd Errors");
    EXPECT_EQ(expandAttributeName("Used Rsvd Blk Cnt Tot"), "Used Reserved Block Count Total");
    EXPECT_EQ(expandAttributeName("Offline Seek Performnce"), "Offline Seek Performance");
    EXPECT_EQ(expandAttributeName("MaxAvgErase Ct"), "Maximum Average Erase Count");
    EXPECT_EQ(expandAttributeName("Max Erase Count"), "Maximum Erase Count");
    // Longest abbreviation first: "MaxAvgErase " is not taken for "Max " followed by the rest.
    EXPECT_EQ(expandAttributeName("Snmple Bckgnd Prog Perc"), "Simple Background Progress Percentage");
    EXPECT_EQ(expandAttributeName("Non4k Unexpect Pwr Loss"), "Non-4k Unexpected Power Loss");
    // Replacement is left to right and non-overlapping: the second " Rd " shares its space.
    EXPECT_EQ(expandAttributeName("x Rd Rd"), "x Read Rd");
}

}  // namespace
}  // namespace kelvane::drivedb
