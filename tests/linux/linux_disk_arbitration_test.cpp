/*
 * Checks the disk descriptions LinuxDiskArbitration builds from three inputs: a fake sysfs tree, a
 * contents provider that stands in for blkid results by disk name, and a mountinfo file.
 * Whole-disk facts such as size, content and protocol come from sysfs and the partition table.
 * Volume keys appear only for partitions whose contents are a file system, and the mount point is
 * added when mountinfo lists the partition. The name translators and the mountinfo parser that
 * feed these descriptions are tested on their own afterwards.
 */
#include "platform/linux/linux_disk_arbitration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_sysfs.h"
#include "platform/linux/content_names.h"
#include "platform/linux/linux_drive_naming.h"
#include "platform/linux/mountinfo.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::FakeContents;
using testing::FakeSysfs;

class LinuxDiskArbitrationTest : public ::testing::Test {
  protected:
    // sda gets a GPT table, a FAT16 partition and a RAID-member partition. sdb is a USB disk with
    // no contents entry at all.
    LinuxDiskArbitrationTest() {
        auto disk = sysfs.ataDisk("sda", 1, "KELVANE SATA HDD", "KVSATA0001", "KV01", 7200, {});
        sysfs.partition(disk, "sda1", 1, 49152, 1, "Kelvane data");
        sysfs.partition(disk, "sda2", 2, 79839, 2, "Kelvane linux");
        // A "gpt" table is reported as "GUID_partition_scheme".
        contents->byName["sda"] = testing::tableContents("gpt", "9401ac53-c018-49cc-b59b-5152ba288830");
        auto data =
            testing::partitionContents("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "732c", "vfat", "KVDATA");
        // The version is combined with the kind in DAVolumeType, as checked below.
        data.fileSystemVersion = "FAT16";
        data.usage = "filesystem";
        contents->byName["sda1"] = data;
        auto raid =
            testing::partitionContents("a19d880f-05fc-4d3b-a006-743f0f84911e", "ab", "linux_raid_member");
        // Usage "raid" keeps the partition from becoming a volume even though blkid reported a
        // type.
        raid.usage = "raid";
        contents->byName["sda2"] = raid;
        sysfs.usbDisk("sdb", "KVUSB0001", FakeSysfs::DiskOptions::numbered(8, 16));
        mountInfo = sysfs.base() / "mountinfo";
        // The third mountinfo field is the major:minor that ties the mount to a partition. The
        // \040 escape stands for a space in the mount path.
        std::ofstream(mountInfo) << "26 1 8:1 / /media/user/KV\\040DATA ro,relatime - vfat /dev/sda1 ro\n";
    }

    // A new object is built on every call, so each description reflects the fixture's state as it
    // stands when the call is made.
    LinuxDiskArbitration arbitration() {
        return LinuxDiskArbitration(LinuxDiskArbitrationOptions{sysfs.root(), mountInfo, contents});
    }

    FakeSysfs sysfs;
    std::shared_ptr<FakeContents> contents = std::make_shared<FakeContents>();
    std::filesystem::path mountInfo;
};

TEST_F(LinuxDiskArbitrationTest, WholeDiskDescription) {
    auto description = arbitration().copyDescription("sda");
    ASSERT_TRUE(description);
    auto& d = *description;
    EXPECT_EQ(d["DAMediaBSDName"], Value("sda"));
    EXPECT_EQ(d["DAMediaWhole"], Value(true));
    // 131,072 sectors of 512 bytes is 67,108,864 bytes.
    EXPECT_EQ(d["DAMediaSize"], Value::u64(131072ull * 512));
    EXPECT_EQ(d["DAMediaBlockSize"], Value::u64(512));
    EXPECT_EQ(d["DAMediaContent"], Value("GUID_partition_scheme"));
    // The whole disk's media name is its model with " Media" appended.
    EXPECT_EQ(d["DAMediaName"], Value("KELVANE SATA HDD Media"));
    EXPECT_EQ(d["DADeviceInternal"], Value(true));
    EXPECT_EQ(d["DADeviceProtocol"], Value("SATA"));
    // A whole disk with a partition table has no volume keys.
    EXPECT_FALSE(find(d, "DAVolumeKind"));
}

TEST_F(LinuxDiskArbitrationTest, PartitionWithAMountedFileSystemIsAVolume) {
    auto d = arbitration().copyDescription("sda1").value();
    EXPECT_EQ(d["DAMediaWhole"], Value(false));
    // The GPT type GUID from the contents is reported in capitals.
    EXPECT_EQ(d["DAMediaContent"], Value("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"));
    EXPECT_EQ(d["DAMediaName"], Value("Kelvane data"));
    EXPECT_EQ(d["DAVolumeKind"], Value("msdos"));
    EXPECT_EQ(d["DAVolumeName"], Value("KVDATA"));
    // The FAT16 version set in the fixture shows up in parentheses after the file system name.
    EXPECT_EQ(d["DAVolumeType"], Value("MS-DOS (FAT16)"));
    // The mount path is given with its \040 escape turned back into a space.
    EXPECT_EQ(d["DAVolumePath"], Value("/media/user/KV DATA"));
    // The device facts are the whole disk's.
    EXPECT_EQ(d["DADeviceProtocol"], Value("SATA"));
}

TEST_F(LinuxDiskArbitrationTest, RaidMembersAreNoVolumes) {
    auto d = arbitration().copyDescription("sda2").value();
    EXPECT_FALSE(find(d, "DAVolumeKind"));
    EXPECT_FALSE(find(d, "DAVolumeName"));
}

TEST_F(LinuxDiskArbitrationTest, UsbDisksAreExternal) {
    auto d = arbitration().copyDescription("sdb").value();
    EXPECT_EQ(d["DADeviceInternal"], Value(false));
    EXPECT_EQ(d["DADeviceProtocol"], Value("USB"));
    // Nobody could read it and it has no partitions.
    EXPECT_EQ(d["DAMediaContent"], Value(""));
}

// A name that is unknown, that contains a path step, or that is empty gives no description, rather
// than an empty one.
TEST_F(LinuxDiskArbitrationTest, UnknownNamesHaveNoDescription) {
    EXPECT_FALSE(arbitration().copyDescription("sdz"));
    EXPECT_FALSE(arbitration().copyDescription("../sda"));
    EXPECT_FALSE(arbitration().copyDescription(""));
}

TEST(VolumeNames, BlkidNamesBecomeVolumeKinds) {
    struct Case {
        const char* type;
        const char* kind;
    };
    for (auto c : {Case{"vfat", "msdos"}, Case{"exfat", "exfat"}, Case{"hfsplus", "hfs"},
                   Case{"apfs", "apfs"}, Case{"ext4", "ext4"}, Case{"ntfs", "ntfs"}}) {
        // The blkid type is translated to the volume kind shown; for the types listed, only vfat
        // and hfsplus change.
        EXPECT_EQ(volumeKind(c.type), c.kind) << c.type;
    }
}

// GPT type GUIDs are capitalised. Known MBR type codes get a name, and other codes pass through
// unchanged, as 0x42 does.
TEST(PartitionContent, GptTypesInCapitalsAndCommonMbrTypesByName) {
    EXPECT_EQ(partitionContent("c12a7328-f81f-11d2-ba4b-00a0c93ec93b"),
              "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
    EXPECT_EQ(partitionContent("0xc"), "DOS_FAT_32");
    EXPECT_EQ(partitionContent("0x83"), "Linux");
    EXPECT_EQ(partitionContent("0x42"), "0x42");
}

TEST(MountInfo, FirstWholeMountOfEachDeviceWithEscapesUndone) {
    // Only mounts of the file system's root "/" count, so the /sub bind mount is skipped. The
    // first root mount of a device wins over /second. Lines that cannot be parsed are dropped.
    auto mounts = parseMountInfo(
        "21 1 0:19 / /proc rw - proc proc rw\n"
        "30 1 8:1 /sub /bind rw - vfat /dev/sda1 rw\n"
        "31 1 8:1 / /media/a\\040b\\134c rw - vfat /dev/sda1 rw\n"
        "32 1 8:1 / /second rw - vfat /dev/sda1 rw\n"
        "garbage\n");
    // \040 becomes a space and \134 a backslash.
    EXPECT_EQ(mounts.at({8, 1}), "/media/a b\\c");
    EXPECT_EQ(mounts.at({0, 19}), "/proc");
    // Two devices remain: 8:1 and the proc mount.
    EXPECT_EQ(mounts.size(), 2u);
}

TEST(DriveNaming, WholeDiskFromSysfsAndFromTheKernelRulesWhenGone) {
    FakeSysfs sysfs;
    auto disk = sysfs.ataDisk("sda", 1, "M", "S", "F", 1, {});
    sysfs.partition(disk, "sda1", 1, 10, 1);
    // diskseq 42 is the number unitNumber reports for this namespace.
    auto options = FakeSysfs::DiskOptions::numbered(259, 0);
    options.diskseq = 42;
    sysfs.nvmeNamespace("nvme0n1", "nvme0", "0000:00:01.0", "QEMU NVMe Ctrl", "S", "F", options);
    LinuxDriveNaming naming(sysfs.root());

    struct Case {
        const char* name;
        const char* whole;
    };
    // Names absent from the fake sysfs fall back to the kernel's naming rules: a trailing
    // partition number is cut off (with its "p" after a digit), and a controller path nvmeXcYnZ
    // becomes nvmeXnZ.
    for (auto c : {Case{"sda1", "sda"}, Case{"sda", "sda"}, Case{"nvme0n1", "nvme0n1"},
                   Case{"nvme1n1p2", "nvme1n1"}, Case{"mmcblk0p1", "mmcblk0"}, Case{"loop0", "loop0"},
                   Case{"sdab12", "sdab"}, Case{"vdb3", "vdb"}, Case{"md127", "md127"}, Case{"dm-0", "dm-0"},
                   Case{"nvme0c1n1", "nvme0n1"}, Case{"nvme2c0n3p1", "nvme2n3"}}) {
        EXPECT_EQ(naming.wholeDiskName(c.name), c.whole) << c.name;
    }
    EXPECT_EQ(naming.unitNumber("nvme0n1"), 42);
    EXPECT_EQ(naming.unitNumber("sda"), 1);
    // A disk that is not in sysfs has no unit number.
    EXPECT_EQ(naming.unitNumber("sdq"), std::nullopt);
}

}  // namespace
}  // namespace kelvane::platform::linux_
