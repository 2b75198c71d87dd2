#include "drivedb/drivedb_tables.h"

#include <set>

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

TEST(DriveDBTablesTest, ShorthandTableHasThirteenExactRows) {
    const Dictionary& table = fmtDict();
    ASSERT_EQ(table.size(), 13u);
    auto row = [&](const char* key) -> std::pair<std::string, std::string> {
        const Value& v = table.at(key);
        return {v.find("fmt")->stringOr(), v.find("name")->stringOr()};
    };
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(row("minutes"), (P{"min2hour", "Power On Minutes"}));
    EXPECT_EQ(row("seconds"), (P{"sec2hour", "Power On Seconds"}));
    EXPECT_EQ(row("halfminutes"), (P{"halfmin2hour", "Power On Half Minutes"}));
    EXPECT_EQ(row("temp"), (P{"tempminmax", "Temperature \xE2\x84\x83 "})) << "U+2103 and one trailing space";
    EXPECT_EQ(row("emergencyretractcyclect"), (P{"raw48", "Emergency Retract Cycle Count"}));
    EXPECT_EQ(row("loadunload"), (P{"raw24/raw24", ""}));
    EXPECT_EQ(row("10xCelsius"), (P{"temp10x", "Temperature \xE2\x84\x83 x10"}));
    EXPECT_EQ(row("unknown"), (P{"raw48", "Unknown Attribute"}));
    EXPECT_EQ(row("offlinescanuncsectorct"), (P{"raw48", "Offline Scan UNC Sector Count"}));
    EXPECT_EQ(row("writeerrorcount"), (P{"raw48", "Write Error Count"}));
    EXPECT_EQ(row("detectedtacount"), (P{"raw48", "Detected TA Count"}));
    EXPECT_EQ(row("increasing_197"), (P{"raw48", "Total Pending Sectors"}));
    EXPECT_EQ(row("increasing_198"), (P{"raw48", "Total Offline Uncorrectable"}));
    EXPECT_EQ(&fmtDict(), &table) << "built once";
    EXPECT_FALSE(shorthandFormat("increasing").has_value());
    EXPECT_EQ(shorthandFormat("temp")->fmt, "tempminmax");
}

TEST(DriveDBTablesTest, ExpansionTableHasFortySevenExactPairs) {
    const std::set<std::pair<std::string, std::string>> expected{
        {"Adaptv ", "Adaptive "},
        {" Attr ", " Attribute "},
        {" Avail ", " Available "},
        {"Ave ", "Average "},
        {"Avg ", "Average "},
        {"Bckgnd ", "Background "},
        {" Bckgnd ", " Background "},
        {" Blk ", " Block "},
        {" Cel ", " Celsius "},
        {" Cnt ", " Count "},
        {" Corr ", " Correction "},
        {" Ct ", " Count "},
        {"Cumulativ ", "Cumulative "},
        {" Err ", " Error "},
        {" Errs ", " Errors "},
        {" Indic ", " Indicator "},
        {" Iface ", " Interface "},
        {" Interfac ", " Interface "},
        {"Max ", "Maximum "},
        {"MaxAvgErase ", "Maximum Average Erase "},
        {"Min ", "Minimum "},
        {"Non4k ", "Non-4k "},
        {"Perc ", "Percentage "},
        {" Perc ", " Percentage "},
        {" Performnce ", " Performance "},
        {" Pfail ", " Pre-fail "},
        {" Phy ", " Physical "},
        {" Prog ", " Progress "},
        {"Pwr ", "Power "},
        {" Rd ", " Read "},
        {" RdWr ", " Read/Write "},
        {" Reades ", " Reads "},
        {" Recov ", " Recover "},
        {" Recoverty ", " Recovery "},
        {" Reservd ", " Reserved "},
        {" Resrvd ", " Reserved "},
        {" Rsvd ", " Reserved "},
        {" Rtry ", " Retry "},
        {"Snmple ", "Simple "},
        {" Storg ", " Storage "},
        {" Tot ", " Total "},
        {"Unc ", " Uncorrectable "},
        {" Uncorr ", " Uncorrectable "},
        {" Uncorrect ", " Uncorrectable "},
        {"Unexpect ", "Unexpected "},
        {"Unknown Apple Attrib", "Unknown Apple Attribute"},
        {"Workld ", "Workload "},
    };
    ASSERT_EQ(expected.size(), 47u);
    const auto& pairs = expansionsInOrder();
    ASSERT_EQ(pairs.size(), 47u);
    std::set<std::pair<std::string, std::string>> actual;
    for (const auto& p : pairs) actual.emplace(p.abbreviation, p.expansion);
    EXPECT_EQ(actual, expected);
}

TEST(DriveDBTablesTest, ExpansionOrderIsLongestAbbreviationFirst) {
    const auto& pairs = expansionsInOrder();
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        EXPECT_GE(pairs[i - 1].abbreviation.size(), pairs[i].abbreviation.size()) << i;
    }
    EXPECT_EQ(pairs.front().abbreviation, "Unknown Apple Attrib");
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
    // Replacement is left to right and non-overlapping: the second " Rd " shares its space.
    EXPECT_EQ(expandAttributeName("x Rd Rd"), "x Read Rd");
}

}  // namespace
}  // namespace kelvane::drivedb
