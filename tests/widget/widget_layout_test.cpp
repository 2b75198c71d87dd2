/*
 * Checks the layout functions on their own, with no window or picture: how many drives each family
 * shows and in which rows, how family names map both ways, what gauge a life value gives, which
 * name a cell takes from the volume names, and which picture a location picks. The helpers build
 * drives numbered from zero whose volume name "Volume n" carries the number, so the tests can see
 * which drive landed in which cell.
 */
#include <gtest/gtest.h>

#include "widget/widget_layout.h"

namespace kelvane::widget {
namespace {

// Life defaults to 80; as an optional, it also lets a caller give no life at all.
Drive drive(int n, std::optional<std::int64_t> life = 80) {
    return Drive{"u",
                 "Model " + std::to_string(n),
                 "Internal",
                 "Volume " + std::to_string(n),
                 "disk" + std::to_string(n),
                 life};
}

// Drives are numbered from zero, so cell order can be checked against "Volume n".
DriveEntry entryOf(int count) {
    DriveEntry entry;
    for (int i = 0; i < count; ++i) entry.drives.push_back(drive(i));
    return entry;
}

std::vector<std::size_t> rowSizes(const WidgetLayout& layout) {
    std::vector<std::size_t> sizes;
    for (const auto& row : layout.rows) sizes.push_back(row.cells.size());
    return sizes;
}

// Small shows one drive, medium up to three in one row and large up to nine in rows of three,
// dropping the rest: 7 gives 3, 3, 1 and 12 gives 3, 3, 3.
TEST(WidgetLayoutTest, FamiliesShowTheFirstDrivesInRowsOfThree) {
    struct Case {
        Family family;
        int drives;
        std::vector<std::size_t> rows;
    };
    const Case cases[] = {
        {Family::Small, 0, {}},        {Family::Small, 4, {1}},        {Family::Medium, 2, {2}},
        {Family::Medium, 5, {3}},      {Family::Large, 7, {3, 3, 1}},  {Family::Large, 4, {3, 1}},
        {Family::Large, 9, {3, 3, 3}}, {Family::Large, 12, {3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(familyName(c.family)) + " with " + std::to_string(c.drives));
        auto layout = layoutWidget(c.family, entryOf(c.drives));
        EXPECT_EQ(rowSizes(layout), c.rows);
        // n runs on across rows, so the cells must hold the first drives in their order.
        int n = 0;
        for (const auto& row : layout.rows) {
            EXPECT_EQ(row.link, "widget-deeplink://");
            for (const auto& cell : row.cells) EXPECT_EQ(cell.name, "Volume " + std::to_string(n++));
        }
    }
}

TEST(WidgetLayoutTest, FamilyNamesRoundTripAndUnknownOnesAreRefused) {
    // Each family's name maps back to the same family.
    for (auto family : {Family::Small, Family::Medium, Family::Large})
        EXPECT_EQ(familyNamed(familyName(family)), family);
    EXPECT_EQ(familyNamed("extraLarge"), std::nullopt);
    // Names are matched by case, so "Small" is refused.
    EXPECT_EQ(familyNamed("Small"), std::nullopt);
}

TEST(WidgetLayoutTest, GaugeArcColourAndText) {
    struct Case {
        std::optional<std::int64_t> life;
        double value, arc;
        GaugeColour colour;
        const char* text;
    };
    // The arc is life percent of the 0.75 track, e.g. 4 gives 0.04 × 0.75 = 0.03; below 5 is
    // yellow, and a missing life counts as 100; values outside 0 to 100 keep their text while the
    // arc is held between 0 and 0.75.
    const Case cases[] = {
        {4, 4, 0.03, GaugeColour::Yellow, "4% "},
        {5, 5, 0.0375, GaugeColour::Green, "5% "},
        {97, 97, 0.7275, GaugeColour::Green, "97% "},
        {0, 0, 0, GaugeColour::Yellow, "0% "},
        {std::nullopt, 100, 0.75, GaugeColour::Green, "100% "},
        {150, 150, 0.75, GaugeColour::Green, "150% "},  // nonsense stays within the track
        {-3, -3, 0, GaugeColour::Yellow, "-3% "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto gauge = gaugeFor(c.life);
        EXPECT_EQ(gauge.value, c.value);
        EXPECT_DOUBLE_EQ(gauge.trackFraction, 0.75);
        EXPECT_DOUBLE_EQ(gauge.arcFraction, c.arc);
        EXPECT_EQ(gauge.colour, c.colour);
        EXPECT_EQ(gauge.centreText, c.text);
    }
}

TEST(WidgetLayoutTest, NameIsTheFirstVolumeWithoutItsDataSuffixOrElseTheModel) {
    struct Case {
        const char* volumeNames;
        const char* name;
    };
    // The name is the first non-empty comma-separated volume with one trailing " - Data" removed,
    // and the model when there is no such volume.
    const Case cases[] = {
        {"Macintosh HD - Data, Macintosh HD", "Macintosh HD"},
        {"Backup, Photos", "Backup"},
        {"Photos - Data", "Photos"},
        {"Data - Data - Data", "Data - Data"},  // only the one ending goes
        {"- Data", "- Data"},                   // too short to end in " - Data"
        {"Photos - Database", "Photos - Database"},
        {"", "Model X"},
        {",", "Model X"},
        {",Backup", "Backup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volumeNames);
        EXPECT_EQ(driveName(Drive{"u", "Model X", "Internal", c.volumeNames, "disk0", 50}), c.name);
    }
}

TEST(WidgetLayoutTest, PictureIsInternalOnlyForExactlyInternal) {
    // Only the exact string "Internal" picks the internal picture; other case or an empty location
    // gives the external one.
    for (auto [location, picture] : {std::pair{"Internal", "InternalDrive"},
                                     {"External", "ExternalDrive"},
                                     {"internal", "ExternalDrive"},
                                     {"", "ExternalDrive"}}) {
        auto d = drive(0);
        d.location = location;
        EXPECT_EQ(cellFor(d).picture, picture) << location;
    }
}

}  // namespace
}  // namespace kelvane::widget
