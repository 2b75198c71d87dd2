/*
 * Drives LinuxRegistry over a fake sysfs tree and fake disk contents, then checks the RegistryTree
 * nodes it builds: whole-disk and partition media, the device two levels above with its identity
 * and SMART flags, and the bus node above that. The fixture owns the tree, the fake sysfs, the
 * shared contents and the collected notices. A test fills sysfs and contents first, builds a
 * registry with an optional SAT probe, calls populate, and then reads nodes back through small
 * helpers. Later tests also drive addDisk, removeDisk, addPartition and removePartition and watch
 * tree notifications.
 */
#include "platform/linux/linux_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fake_sysfs.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::FakeContents;
using testing::FakeSysfs;

// Notifications are delivered at once, so a test sees them as soon as the tree changes.
class LinuxRegistryTest : public ::testing::Test {
  protected:
    LinuxRegistryTest() : tree([](std::function<void()> f) { f(); }) {}

    // Each call replaces the previous registry, which is destroyed, and builds a new one on the
    // same tree and fake sysfs. The default probe is an empty SatProbe. Every notice the registry
    // emits is appended to notices in order.
    LinuxRegistry& registry(SatProbe probe = {}) {
        LinuxRegistryOptions options;
        options.sysfsRoot = sysfs.root();
        options.devRoot = "/dev";
        options.contents = contents;
        options.satProbe = std::move(probe);
        options.notice = [this](const std::string& m) { notices.push_back(m); };
        registry_ = std::make_unique<LinuxRegistry>(tree, std::move(options));
        return *registry_;
    }

    // Looks up a media node by its kernel name; the tests compare the result with kNoObject when
    // the node should be absent.
    RegistryObject media(std::string_view name) { return tree.findNode("BSD Name", Value(name)); }
    // Each parent reference is released as soon as it is taken, so walking up leaves no references
    // behind; the arrival test depends on this when it expects retainedObjectCount to reach zero.
    RegistryObject up(RegistryObject node, int levels) {
        for (int i = 0; i < levels; ++i) {
            auto parent = tree.getParentEntry(node);
            tree.release(parent);
            node = parent;
        }
        return node;
    }
    // A missing property becomes an empty Value, so comparisons never touch an empty optional;
    // tests that need to prove absence call tree.property directly.
    Value prop(RegistryObject node, std::string_view key) {
        return tree.property(node, key).value_or(Value());
    }

    // One ATA disk, sda, with two labelled partitions. The contents give a GPT table with its own
    // identifier, plus a type, identifier and filesystem for each partition. The GUIDs are
    // lowercase here, and the registry is expected to present them in uppercase.
    void addSataWithGpt() {
        FakeSysfs::DiskOptions options;
        auto disk = sysfs.ataDisk("sda", 1, "KELVANE SATA HDD WITH A LONG MODEL NAME", "KVSATA0001", "KV01",
                                  7200, options);
        sysfs.partition(disk, "sda1", 1, 49152, 1, "Kelvane data");
        sysfs.partition(disk, "sda2", 2, 79839, 2, "Kelvane linux");
        contents->byName["sda"] = testing::tableContents("gpt", "9401ac53-c018-49cc-b59b-5152ba288830");
        contents->byName["sda1"] = testing::partitionContents(
            "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "732c2dd7-d1dd-4f97-ab03-2ad64c3a4f1c", "vfat", "KVDATA");
        contents->byName["sda2"] = testing::partitionContents("0fc63daf-8483-4772-8e79-3d69d8477de4",
                                                              "11111111-2222-3333-4444-555555555555", "ext4");
    }

    FakeSysfs sysfs;
    // Shared with every registry the fixture builds, so entries the test adds are the ones the
    // registry reads.
    std::shared_ptr<FakeContents> contents = std::make_shared<FakeContents>();
    RegistryTree tree;
    std::vector<std::string> notices;

  private:
    // Constructed on tree and declared after it, so as the last member it is destroyed before
    // tree.
    std::unique_ptr<LinuxRegistry> registry_;
};

TEST_F(LinuxRegistryTest, SataDiskWithGptHasMediaPartitionsAndASmartCapableDeviceTwoLevelsUp) {
    addSataWithGpt();
    registry().populate();

    auto sda = media("sda");
    ASSERT_NE(sda, kNoObject);
    EXPECT_EQ(prop(sda, "Whole"), Value(true));
    EXPECT_EQ(prop(sda, "Content"), Value("GUID_partition_scheme"));
    // 131072 sectors of 512 bytes: 67108864 bytes.
    EXPECT_EQ(prop(sda, "Size"), Value::u64(131072ull * 512));
    EXPECT_EQ(prop(sda, "Preferred Block Size"), Value::u64(512));
    EXPECT_EQ(tree.className(sda), "IOMedia");
    // A whole disk is named after the drive's model with " Media" appended; a partition takes its
    // label instead.
    EXPECT_EQ(tree.name(sda), "KELVANE SATA HDD WITH A LONG MODEL NAME Media");

    auto sda1 = media("sda1");
    EXPECT_EQ(prop(sda1, "Whole"), Value(false));
    EXPECT_EQ(prop(sda1, "Content"), Value("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"));
    EXPECT_EQ(prop(sda1, "UUID"), Value("732C2DD7-D1DD-4F97-AB03-2AD64C3A4F1C"));
    EXPECT_EQ(tree.name(sda1), "Kelvane data");
    // The table's own identifier is the first "UUID" below the whole disk.
    EXPECT_EQ(tree.searchProperty(sda, "UUID", Search::Descendants),
              Value("9401AC53-C018-49CC-B59B-5152BA288830"));

    // One level up is an intermediate node without SMART Capable; the device carrying the identity
    // is two levels above the media.
    auto device = up(sda, 2);
    EXPECT_EQ(prop(device, "SMART Capable"), Value(true));
    EXPECT_FALSE(tree.property(up(sda, 1), "SMART Capable"));
    // The full model from the drive's IDENTIFY data, not the 16 characters SCSI INQUIRY holds.
    EXPECT_EQ(prop(device, "Model"), Value("KELVANE SATA HDD WITH A LONG MODEL NAME"));
    EXPECT_EQ(prop(device, "Serial Number"), Value("KVSATA0001"));
    EXPECT_EQ(prop(device, "Product Revision Level"), Value("KV01"));
    EXPECT_FALSE(tree.property(device, "Vendor Name"));
    EXPECT_EQ(prop(device, "Device Characteristics"),
              Value(Dictionary{{"Medium Type", Value("Rotational")}, {"Rotation Rate", Value::u32(7200)}}));
    EXPECT_EQ(prop(device, "Protocol Characteristics"),
              Value(Dictionary{{"Physical Interconnect", Value("SATA")},
                               {"Physical Interconnect Location", Value("Internal")}}));
    EXPECT_EQ(prop(device, "io-device-location"), Value("pci-0000:00:1f.2-ata-1.0"));
    EXPECT_EQ(prop(device, kLinuxDevicePathKey), Value("/dev/sda"));
    // Three levels above the media is the PCI function, named by its address.
    EXPECT_EQ(tree.name(up(sda, 3)), "0000:00:1f.2");
}

TEST_F(LinuxRegistryTest, NvmeControllerIsNvmeSmartCapableTwoLevelsAboveItsNamespace) {
    // Major 259 and minor 0 are the numbers given to the namespace's block device.
    auto options = FakeSysfs::DiskOptions::numbered(259, 0);
    options.rotational = false;
    sysfs.nvmeNamespace("nvme0n1", "nvme0", "0000:00:01.0", "QEMU NVMe Ctrl", "KVNVME0001", "7.2.22",
                        options);
    registry().populate();

    auto ns = media("nvme0n1");
    ASSERT_NE(ns, kNoObject);
    // No partitions and nobody could read the disk: nothing on it that the kernel understands.
    EXPECT_EQ(prop(ns, "Content"), Value(""));
    auto controller = up(ns, 2);
    EXPECT_EQ(tree.name(controller), "nvme0");
    // NVMe uses its own capability key, and the ATA key is absent, so code reading one kind is not
    // misled by the other.
    EXPECT_EQ(prop(controller, "NVMe SMART Capable"), Value(true));
    EXPECT_FALSE(tree.property(controller, "SMART Capable"));
    EXPECT_EQ(prop(controller, "Model Number"), Value("QEMU NVMe Ctrl"));
    EXPECT_EQ(prop(controller, "Serial Number"), Value("KVNVME0001"));
    EXPECT_EQ(prop(controller, "Firmware Revision"), Value("7.2.22"));
    // The device path is the controller's node, /dev/nvme0, not the namespace.
    EXPECT_EQ(prop(controller, kLinuxDevicePathKey), Value("/dev/nvme0"));
    EXPECT_EQ(prop(controller, "Logical Block Size"), Value::u64(512));
    EXPECT_EQ(prop(controller, "io-device-location"), Value("pci-0000:00:01.0-nvme-1"));
    EXPECT_EQ(prop(controller, "Device Characteristics"),
              Value(Dictionary{{"Medium Type", Value("Solid State")}}));
    EXPECT_EQ(prop(controller, "Protocol Characteristics").find("Physical Interconnect")->stringOr(),
              "PCI-Express");
}

TEST_F(LinuxRegistryTest, UsbBridgeSmartCapabilityFollowsWhatTheBridgeAnswers) {
    struct Case {
        const char* what;
        SatProbeResult answer;
        bool smartCapable;
        std::string model;
        std::size_t notices;
    };
    auto identify = testing::identifySector("WDC WD40EFRX-68N32N0", "WD-WCC7K0000000", "82.00A82", 5400);
    // A zero-filled sector with the IDENTIFY bytes copied to its start; the Supported answer
    // carries it, and the model read from it replaces the bridge's.
    protocol::Sector sector{};
    std::copy(identify.begin(), identify.end(), sector.begin());
    SatProbeResult supported{SatProbeResult::Support::Supported, sector};
    std::vector<Case> cases{
        {"bridge translates: the drive behind it", supported, true, "WDC WD40EFRX-68N32N0", 0},
        {"bridge refuses: no SMART, said once",
         {SatProbeResult::Support::Refused, {}},
         false,
         "QEMU HARDDISK",
         1},
        {"no rights to ask: assumed to translate",
         {SatProbeResult::Support::Unknown, {}},
         true,
         "QEMU HARDDISK",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The USB disk is added again in each case because the previous case removed it.
        sysfs.usbDisk("sdb", "KVUSB0001", {});
        int asked = 0;
        // A new registry per case, with a probe that counts its calls and checks it is asked about
        // the disk's /dev node.
        auto& reg = registry([&](const std::string& path) {
            ++asked;
            EXPECT_EQ(path, "/dev/sdb");
            return c.answer;
        });
        notices.clear();
        reg.populate();
        reg.removeDisk("sdb");
        // The remove and re-add cycle shows which answers the registry remembers: Supported and
        // Refused are asked once, and Unknown is asked again.
        reg.addDisk("sdb");  // a second arrival asks no second question and says nothing again

        auto device = up(media("sdb"), 2);
        // Unknown counts as capable, so SMART Capable is present for Supported and Unknown and
        // absent only for Refused.
        EXPECT_EQ(tree.property(device, "SMART Capable").has_value(), c.smartCapable);
        // With no IDENTIFY sector, the model stays the one the fake USB disk reports.
        EXPECT_EQ(prop(device, "Model"), Value(c.model));
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_EQ(asked, c.answer.support == SatProbeResult::Support::Unknown ? 2 : 1);
        auto protocol = prop(device, "Protocol Characteristics");
        EXPECT_EQ(protocol.find("Physical Interconnect")->stringOr(), "USB");
        EXPECT_EQ(protocol.find("Physical Interconnect Location")->stringOr(), "External");
        EXPECT_EQ(prop(device, "io-device-location"), Value("pci-0000:00:02.0-usb-0:1:1.0-scsi-0:0:0:0"));

        // The USB device carries the bridge's serial under its own name, so the drive's
        // identity (searched upwards for "Serial Number") stays the drive's.
        auto usb = up(device, 1);
        EXPECT_EQ(prop(usb, "USB Serial Number"), Value("KVUSB0001"));
        EXPECT_EQ(prop(usb, "idVendor"), Value::u16(0x46f4));
        EXPECT_FALSE(tree.property(usb, "Serial Number"));
        // Leaves the tree without sdb so the next case starts from nothing.
        reg.removeDisk("sdb");
    }
    ASSERT_EQ(notices.size(), 0u);  // cleared by the last case, which says nothing
}

TEST_F(LinuxRegistryTest, RefusedBridgeNoticeNamesTheDiskAndTheBridge) {
    // An empty USB serial still gives a notice that names the bridge by vendor:product id and
    // product string.
    sysfs.usbDisk("sdb", "", {});
    registry([](const std::string&) {
        return SatProbeResult{SatProbeResult::Support::Refused, {}};
    }).populate();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "sdb: the USB bridge (46f4:0001 QEMU USB HARDDRIVE) does not pass ATA commands through; the "
              "drive has "
              "no SMART data");
}

TEST_F(LinuxRegistryTest, VirtualDisksAreVirtualInterfaceWithoutIdentity) {
    sysfs.loopDisk("loop0", FakeSysfs::DiskOptions::numbered(7, 0));
    registry().populate();
    auto loop = media("loop0");
    ASSERT_NE(loop, kNoObject);
    auto device = up(loop, 2);
    EXPECT_EQ(tree.searchProperty(loop, "Protocol Characteristics", Search::Parents)
                  .value_or(Value())
                  .find("Physical Interconnect")
                  ->stringOr(),
              "Virtual Interface");
    EXPECT_FALSE(tree.searchProperty(loop, "Serial Number", Search::Parents));
    EXPECT_FALSE(tree.property(device, "SMART Capable"));
    // A loop device has no bus node, so the device hangs directly under the root; getParentEntry
    // returns a retained root, which is released on the next line.
    EXPECT_EQ(tree.getParentEntry(device), tree.root());
    tree.release(tree.root());
}

TEST_F(LinuxRegistryTest, WholeDiskContentFollowsThePartitionTable) {
    struct Case {
        const char* what;
        std::optional<std::string> table;  // nullopt: nobody could read the disk
        bool partitions;
        std::optional<std::string> content;  // nullopt: no "Content" property
    };
    std::vector<Case> cases{
        {"GPT", "gpt", true, "GUID_partition_scheme"},
        {"MBR", "dos", true, "FDisk_partition_scheme"},
        {"Apple partition map", "mac", true, "Apple_partition_scheme"},
        {"no table", "", false, ""},
        {"a table the drive code does not know", "atari", true, "atari"},
        {"unreadable, no partitions", std::nullopt, false, ""},
        {"unreadable with partitions: the scheme cannot be told", std::nullopt, true, std::nullopt},
    };
    // Minors advance by 16, so each disk gets its own block of numbers and its partition takes the
    // next one. The letter is 'a' plus minor/16: the third case has minor 32, which gives sdc on
    // port 3 with partition sdc1 at minor 33.
    unsigned minor = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = "sd" + std::string(1, static_cast<char>('a' + minor / 16));
        auto disk = sysfs.ataDisk(name, static_cast<int>(minor / 16 + 1), "M", "S", "F", 1,
                                  FakeSysfs::DiskOptions::numbered(8, minor));
        if (c.partitions) sysfs.partition(disk, name + "1", 1, 100, minor + 1);
        // A nullopt table writes no contents entry at all, which stands for a disk nobody could
        // read; "" is a table that was read and found empty.
        if (c.table) contents->byName[name] = testing::tableContents(*c.table);
        minor += 16;
    }
    // One populate after all seven disks exist, so each case's result is independent of the
    // others.
    registry().populate();
    // The second loop recomputes the same names from the same minor sequence.
    minor = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = "sd" + std::string(1, static_cast<char>('a' + minor / 16));
        auto content = tree.property(media(name), "Content");
        if (c.content) {
            EXPECT_EQ(content, Value(*c.content));
        } else {
            EXPECT_FALSE(content);
        }
        minor += 16;
    }
}

TEST_F(LinuxRegistryTest, EmptyCardReadersAreNoMedia) {
    auto empty = FakeSysfs::DiskOptions::numbered(8, 0);
    // Zero sectors on a removable disk is an empty reader slot, and the registry creates no media
    // for it.
    empty.sectors = 0;
    empty.removable = true;
    sysfs.ataDisk("sda", 1, "CARD READER", "S", "F", 0, empty);
    registry().populate();
    EXPECT_EQ(media("sda"), kNoObject);
}

TEST_F(LinuxRegistryTest, ArrivalAndRemovalFireNotificationsForTheWholeDisk) {
    addSataWithGpt();
    sysfs.ataDisk("sdb", 2, "SECOND", "S2", "F", 1, FakeSysfs::DiskOptions::numbered(8, 16));
    auto& reg = registry();
    reg.populate();

    std::vector<std::string> arrived, left;
    // Matches whole disks only, so partitions never reach the callbacks.
    auto whole = propertyMatching(Dictionary{{"Whole", Value(true)}});
    auto present =
        tree.addNotification(NotificationKind::FirstMatch, whole, [&](std::vector<RegistryObject> objects) {
            for (auto o : objects) {
                arrived.push_back(prop(o, "BSD Name").stringOr());
                tree.release(o);
            }
        });
    for (auto o : present) tree.release(o);
    tree.addNotification(NotificationKind::Terminated, whole, [&](std::vector<RegistryObject> objects) {
        for (auto o : objects) {
            left.push_back(prop(o, "BSD Name").stringOr());
            tree.release(o);
        }
    });

    // Only sda leaves, because the Terminated watch matches whole disks; its partitions go without
    // a separate entry.
    reg.removeDisk("sda");
    EXPECT_EQ(left, std::vector<std::string>{"sda"});
    EXPECT_EQ(media("sda1"), kNoObject);
    // The AHCI function still serves sdb.
    EXPECT_EQ(tree.name(up(media("sdb"), 3)), "0000:00:1f.2");

    reg.addDisk("sda");
    EXPECT_EQ(arrived, std::vector<std::string>{"sda"});
    EXPECT_NE(media("sda2"), kNoObject);

    reg.removeDisk("sda");
    reg.removeDisk("sdb");
    // left accumulates across removals: sda twice, then sdb.
    EXPECT_EQ(left, (std::vector<std::string>{"sda", "sda", "sdb"}));
    // The PCI function node disappears once its last disk is gone.
    EXPECT_EQ(tree.findNode("pci-address", Value("0000:00:1f.2")), kNoObject);
    // Every reference taken by the helpers and callbacks has been released.
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

TEST_F(LinuxRegistryTest, PartitionsComeAndGoWithoutTheDiskLeaving) {
    addSataWithGpt();
    auto& reg = registry();
    reg.populate();
    // This is sda's sysfs block directory, so the new partition is created under the existing
    // disk.
    sysfs.partition("devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda3", 3, 10,
                    3);
    reg.addPartition("sda3");
    EXPECT_NE(media("sda3"), kNoObject);
    // The new partition hangs under the same parent as the partitions created at populate time.
    EXPECT_EQ(up(media("sda3"), 1), up(media("sda1"), 1));
    reg.removePartition("sda3");
    EXPECT_EQ(media("sda3"), kNoObject);
    // Removing a partition leaves the whole disk in place.
    EXPECT_NE(media("sda"), kNoObject);
}

}  // namespace
}  // namespace kelvane::platform::linux_
