/*
 * Tests the record that describeDrive and infoDrive build from the simulated registry and the disk
 * descriptions. A slice name yields the whole disk's record, with a fixed set of keys, typed
 * values, trimmed identity strings and capability flags. The cases cover internal, SATA, USB,
 * Thunderbolt and flash drives, and check which drives are refused and why. Every test also
 * requires that no registry object stays retained and, for a refused drive, that no reader is
 * called.
 */
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drive_info_test_world.h"

namespace kelvane::agent {
namespace {

using testing::DriveCasesWorld;

// Gathers only the keys, so the test compares the exact key set regardless of order.
std::set<std::string> keysOf(const Dictionary& d) {
    std::set<std::string> out;
    for (const auto& [k, v] : d) out.insert(k);
    return out;
}

TEST(DriveInfoRecordTest, ASliceNameGivesTheWholeDataDiskRecordWithExactKeysAndTypes) {
    DriveCasesWorld world;
    auto record = world.info.infoDrive("disk4s2");
    ASSERT_TRUE(record);
    const Dictionary& r = *record;
    // The record must hold exactly these 24 keys, with none missing and none extra.
    EXPECT_EQ(keysOf(r),
              (std::set<std::string>{"Drive BSD",        "Drive Model",    "Drive SN",       "Drive Vendor",
                                     "Drive Firmware",   "nvmeRev",        "uuid",           "Drive Scheme",
                                     "Drive Type",       "Drive RPM",      "Drive Capacity", "Drive blkSize",
                                     "Drive Connection", "Drive Location", "Drive Bay",      "Drive Volumes",
                                     "Drive volNames",   "isNVMe",         "isSATA",         "isSMART",
                                     "isInternal",       "IsThunderbolt",  "vsaDict",        "timestamp"}));
    EXPECT_EQ(r.at("Drive BSD"), Value("disk4"));
    EXPECT_EQ(r.at("Drive Scheme"), Value("GUID Partition Map"));
    EXPECT_EQ(r.at("Drive volNames"), Value("Data"));
    ASSERT_EQ(r.at("Drive Volumes").array()->size(), 1u);
    // The volume list keeps the slice's own BSD name while the record is named for the whole disk.
    EXPECT_EQ(stringAt(*r.at("Drive Volumes").array()->at(0).dictionary(), "volBSD"), "disk4s2");
    // Bridge and drive both publish a serial number: the bridge, nearer the root, wins, with
    // the blanks around its values removed.
    EXPECT_EQ(r.at("Drive SN"), Value("BRIDGE-0001"));
    EXPECT_EQ(r.at("Drive Model"), Value("USB3 Dock"));
    EXPECT_EQ(r.at("Drive Vendor"), Value("Dockmaker"));
    EXPECT_EQ(r.at("Drive Firmware"), Value("2.10"));
    EXPECT_EQ(r.at("nvmeRev"), Value(""));
    EXPECT_EQ(r.at("Drive Bay"), Value("Rear Port 2"));
    EXPECT_EQ(r.at("Drive Connection"), Value("USB"));
    EXPECT_EQ(r.at("Drive Location"), Value("External"));
    EXPECT_EQ(r.at("Drive Type"), Value("HDD"));
    EXPECT_EQ(r.at("Drive RPM"), Value::u64(5400));
    EXPECT_EQ(r.at("Drive Capacity"), Value::u64(2000398934016));
    EXPECT_EQ(r.at("Drive blkSize"), Value::u64(512));
    EXPECT_EQ(r.at("isSATA"), Value(true));
    EXPECT_EQ(r.at("isNVMe"), Value(false));
    EXPECT_EQ(r.at("isSMART"), Value::u16(1));
    EXPECT_EQ(r.at("isInternal"), Value(false));
    EXPECT_EQ(r.at("IsThunderbolt"), Value(false));
    // The default readers return nothing, so the table is empty and no life key is set.
    EXPECT_EQ(r.at("vsaDict"), Value(Dictionary{}));
    // The timestamp comes from the world's fixed clock and is kept to hundredths of a second.
    EXPECT_EQ(r.at("timestamp"), Value("2024-03-05 07:08:09.12"));
    EXPECT_THAT(world.readers.calls(), ::testing::ElementsAre("sata disk4 [USB3 Dock] [2.10]"))
        << "the ATA reader gets the model and firmware as the record has them";
    // Every registry object retained while building the record has been released.
    EXPECT_EQ(world.hw.registry().retainedObjectCount(), 0);
}

TEST(DriveInfoRecordTest, IdentityConnectionAndCapabilityCases) {
    struct Case {
        const char* disk;
        const char* sn;
        const char* model;
        const char* firmware;
        const char* nvmeRev;
        const char* scheme;
        const char* connection;
        const char* type;
        // isSMART is a bit set, with 1 for SATA and 2 for NVMe, so 3 means both; the checks below
        // derive isSATA and isNVMe from these bits.
        std::uint16_t isSMART;
        const char* volNames;
    };
    const Case cases[] = {
        // Internal NVMe drive through its synthesized container's volumes.
        {"disk0", "C02912345ABCDEF", "APPLE SSD AP0256M", "1161.80.", "1.10", "GUID Partition Map",
         "PCI-Express", "SSD", 2, "Macintosh HD, My Scratch, Data, preboot"},
        // An empty serial number reads "Unknown"; firmware from "Revision".
        {"disk2", "Unknown", "TOSHIBA MQ01ABD100", "AX1P5J", "", "Master Boot Record", "SATA", "HDD", 1,
         "Windows"},
        // No serial number anywhere: empty identity, the media name untrimmed as model;
        // an unformatted disk is accepted with no volumes.
        {"disk3", "", " Generic Flash Media ", "", "", "Unformatted", "USB", "Generic", 0, ""},
        // Thunderbolt enclosure claiming both capabilities.
        {"disk5", "TB-SSD-42", "Thunder SSD", "3B2QGXA7", "1.3", "GUID Partition Map", "Thunderbolt", "SSD",
         3, "Ten, Two"},
        // "SMART Capable" published as false.
        {"disk6", "S2RBNX0H123456", "Samsung SSD 850 EVO 500GB", "", "", "GUID Partition Map", "SATA", "SSD",
         0, "Legacy HD, Legacy HD"},
    };
    for (const auto& c : cases) {
        DriveCasesWorld world;
        auto record = world.info.infoDrive(c.disk);
        ASSERT_TRUE(record) << c.disk;
        const Dictionary& r = *record;
        EXPECT_EQ(r.at("Drive BSD"), Value(c.disk));
        EXPECT_EQ(r.at("Drive SN"), Value(c.sn)) << c.disk;
        EXPECT_EQ(r.at("Drive Model"), Value(c.model)) << c.disk;
        EXPECT_EQ(r.at("Drive Firmware"), Value(c.firmware)) << c.disk;
        EXPECT_EQ(r.at("nvmeRev"), Value(c.nvmeRev)) << c.disk;
        EXPECT_EQ(r.at("Drive Scheme"), Value(c.scheme)) << c.disk;
        EXPECT_EQ(r.at("Drive Connection"), Value(c.connection)) << c.disk;
        EXPECT_EQ(r.at("Drive Type"), Value(c.type)) << c.disk;
        EXPECT_EQ(r.at("isSMART"), Value::u16(c.isSMART)) << c.disk;
        EXPECT_EQ(r.at("isSATA"), Value((c.isSMART & 1) != 0)) << c.disk;
        EXPECT_EQ(r.at("isNVMe"), Value((c.isSMART & 2) != 0)) << c.disk;
        EXPECT_EQ(r.at("IsThunderbolt"), Value(std::string(c.connection) == "Thunderbolt")) << c.disk;
        EXPECT_EQ(r.at("Drive volNames"), Value(c.volNames)) << c.disk;
        // No case scripts a reading, so no case gets a life value.
        EXPECT_FALSE(r.contains("Drive LifeRemaining")) << c.disk;
        EXPECT_EQ(world.hw.registry().retainedObjectCount(), 0) << c.disk;
    }
}

TEST(DriveInfoRecordTest, ASerialNumberOfBlanksReadsUnknown) {
    DriveCasesWorld world;
    // Blanks and a tab are trimmed to nothing, which then reads as "Unknown" like an empty serial
    // number.
    world.hw.registry().setProperty(world.node("Serial Number", Value("")), "Serial Number", Value(" \t "));
    EXPECT_EQ(world.info.infoDrive("disk2")->at("Drive SN"), Value("Unknown"));
}

TEST(DriveInfoRecordTest, UuidIsTheFirstFoundBelowTheMedia) {
    DriveCasesWorld world;
    EXPECT_EQ(world.info.infoDrive("disk0")->at("uuid"), Value("00000000-0000-4000-8000-000000000002"));
    // disk4 has no identifier below its media, so its uuid is the empty string rather than
    // missing.
    EXPECT_EQ(world.info.infoDrive("disk4")->at("uuid"), Value(""));
    EXPECT_EQ(world.info.infoDrive("disk0")->at("Drive Location"), Value("Internal"));
}

TEST(DriveInfoRecordTest, RefusedDrivesGetNoRecordAndNoReading) {
    struct Case {
        const char* name;
        std::function<void(DriveCasesWorld&)> change;
        const char* bsd;
        const char* reason;
    };
    // Each case gives an optional change to the world, the name to describe, and the start of the
    // expected refusal reason.
    const Case cases[] = {
        {"synthesized APFS container", nullptr, "disk1",
         "disk1 has content \"EF57347C-0000-11AA-AA11-00306543ECAC\""},
        {"a volume of the container", nullptr, "disk1s5", "disk1 has content"},
        {"disk image", nullptr, "disk8", "disk8 is a virtual device"},
        {"registry says virtual", nullptr, "disk9", "disk9 is a virtual device"},
        {"logical volume", nullptr, "disk7", "disk7 has content \"Apple_HFS\""},
        {"unknown name", nullptr, "disk42", "no media named disk42"},
        {"no description", [](auto& w) { w.hw.diskArbitration().removeDescription("disk4"); }, "disk4",
         "no disk description for disk4"},
        {"description says not whole",
         [](auto& w) {
             // The description is copied, changed and set back, since only a copy can be taken
             // from the simulated disk descriptions.
             auto d = *w.hw.diskArbitration().copyDescription("disk4");
             d["DAMediaWhole"] = Value(false);
             w.hw.diskArbitration().setDescription("disk4", d);
         },
         "disk4", "disk4 is not a whole disk"},
        {"description without BSD name",
         [](auto& w) {
             auto d = *w.hw.diskArbitration().copyDescription("disk4");
             d.erase("DAMediaBSDName");
             w.hw.diskArbitration().setDescription("disk4", d);
         },
         "disk4", "disk4 has no BSD name"},
    };
    for (const auto& c : cases) {
        DriveCasesWorld world;
        if (c.change) c.change(world);
        // describeDrive returns either a record or a refusal reason; infoDrive must agree by
        // returning nothing for the same name.
        auto outcome = world.info.describeDrive(c.bsd);
        EXPECT_FALSE(outcome.record) << c.name;
        EXPECT_THAT(outcome.refusal, ::testing::StartsWith(c.reason)) << c.name;
        EXPECT_FALSE(world.info.infoDrive(c.bsd)) << c.name;
        EXPECT_TRUE(world.readers.calls().empty()) << c.name << ": no SMART reading for a refused drive";
        EXPECT_EQ(world.hw.registry().retainedObjectCount(), 0) << c.name;
    }
}

}  // namespace
}  // namespace kelvane::agent
