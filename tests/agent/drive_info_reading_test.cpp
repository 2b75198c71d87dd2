/*
 * Tests how a drive record uses the SMART readers. DriveCasesWorld provides a simulated registry
 * of fixed disks and scripted NVMe and SATA readers that record each call. The tests check which
 * reader is called for a drive and how "Drive LifeRemaining", "vsaDict" and "Drive Type" come from
 * the reading.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drive_info_test_world.h"

namespace kelvane::agent {
namespace {

using testing::attributeTable;
using testing::DriveCasesWorld;

TEST(DriveInfoReadingTest, TheNvmeReaderWinsWhenAStackClaimsBoth) {
    DriveCasesWorld world;
    // Only the NVMe reader is scripted; a slice name is passed to show the reading uses the whole
    // disk.
    world.readers.nvmeResult = {{"vsaDict", Value(attributeTable({{"6", "percentLeft", "97", "0"}}))}};
    auto record = world.info.infoDrive("disk5s2");
    ASSERT_TRUE(record);
    // Only the NVMe reader runs, with the whole-disk name, even though the drive also claims the
    // other capability.
    EXPECT_THAT(world.readers.calls(), ::testing::ElementsAre("nvme disk5"));
    EXPECT_EQ(record->at("Drive LifeRemaining"), Value::i64(97));
    EXPECT_EQ(record->at("vsaDict"), Value(attributeTable({{"6", "percentLeft", "97", "0"}})));
}

TEST(DriveInfoReadingTest, TheNvmePropertyCountsForTheLifeRuleWhateverItsValue) {
    DriveCasesWorld world;
    auto& registry = world.hw.registry();
    // disk5's media → block storage driver → the NVMe device that claims both capabilities.
    platform::ScopedObject media(registry, registry.getMatchingService(platform::bsdNameMatching("disk5")));
    platform::ScopedObject driver(registry, registry.getParentEntry(media.get()));
    platform::ScopedObject device(registry, registry.getParentEntry(driver.get()));
    ASSERT_EQ(registry.property(device.get(), "SMART Capable"), Value(true));
    // Once the NVMe flag is false, the drive counts as SATA only and the SATA reader runs. Life is
    // still taken from attribute 6's value of 80.
    registry.setProperty(device.get(), "NVMe SMART Capable", Value(false));
    world.readers.sataResult = {{"vsaDict", Value(attributeTable({{"6", "percentLeft", "80", "0"}}))}};
    auto record = world.info.infoDrive("disk5");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at("isSMART"), Value::u16(1));
    EXPECT_THAT(world.readers.calls(), ::testing::ElementsAre("sata disk5 [Thunder SSD] [3B2QGXA7]"));
    EXPECT_EQ(record->at("Drive LifeRemaining"), Value::i64(80));
}

TEST(DriveInfoReadingTest, DriveTypeAndAttributeTableFromTheReading) {
    struct Case {
        const char* what;
        // Removing this dictionary makes the registry type "Generic", so the reading's type can
        // fill it in.
        bool registryGeneric;  // the drive's "Device Characteristics" removed
        Dictionary reading;
        const char* type;
        Dictionary vsaDict;
        std::optional<std::int64_t> life;
    };
    // Two wear attributes, 177 with value 95 and 173 with value 180; with this table the expected
    // life is 90.
    const Dictionary table = attributeTable(
        {{"177", "Wear_Leveling_Count", "95", "0"}, {"173", "Wear Leveling Count", "180", "0"}});
    const Case cases[] = {
        {"registry type kept",
         false,
         {{"Drive Type", Value("SSD")}, {"vsaDict", Value(table)}},
         "HDD",
         table,
         90},
        {"generic completed by the reading", true, {{"Drive Type", Value("SSD")}}, "SSD", {}, std::nullopt},
        {"an empty type is no answer", true, {{"Drive Type", Value("")}}, "Generic", {}, std::nullopt},
        {"nothing read", true, {}, "Generic", {}, std::nullopt},
        {"empty table", false, {{"vsaDict", Value(Dictionary{})}}, "HDD", {}, std::nullopt},
        {"table of the wrong type", false, {{"vsaDict", Value("173")}}, "HDD", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        DriveCasesWorld world;
        // node finds the registry entry whose "Serial Number" has this value.
        if (c.registryGeneric)
            world.hw.registry().setProperty(world.node("Serial Number", Value("WD-WCAZA1234567")),
                                            "Device Characteristics", Value(Dictionary{}));
        world.readers.sataResult = c.reading;
        auto record = world.info.infoDrive("disk4");
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->at("Drive Type"), Value(c.type)) << c.what;
        EXPECT_EQ(record->at("vsaDict"), Value(c.vsaDict)) << c.what;
        // A missing key maps to nullopt, so the cases without a usable table expect no life at
        // all.
        auto life = record->find("Drive LifeRemaining");
        EXPECT_EQ(life == record->end() ? std::nullopt : std::optional(life->second.toInt64()), c.life)
            << c.what;
    }
}

}  // namespace
}  // namespace kelvane::agent
