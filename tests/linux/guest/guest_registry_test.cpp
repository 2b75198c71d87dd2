// The registry and disk descriptions built from the guest's real sysfs, with libblkid reading
// the disks the host partitioned and formatted.

#include <gtest/gtest.h>

#include "guest_environment.h"
#include "platform/linux/linux_disk_arbitration.h"
#include "platform/linux/linux_drive_naming.h"
#include "platform/linux/linux_drive_plugins.h"
#include "platform/linux/linux_registry.h"

namespace kelvane::platform::linux_::guest {
namespace {

// Fixture that builds the registry once from the guest's live sysfs and keeps every notice the
// registry sends, so that each test reads a fully populated tree.
class GuestRegistry : public ::testing::Test {
  protected:
    // The function handed to the tree runs each callback it receives at once, on the calling
    // thread, instead of queuing it.
    GuestRegistry() : tree([](std::function<void()> f) { f(); }) {
        LinuxRegistryOptions options;
        // Partition tables and file systems are read from the real disks through the system
        // contents probe, and the real SAT probe is what tries the USB bridge.
        options.contents = makeSystemContentsProbe();
        options.satProbe = makeSatProbe();
        // The notices go into the fixture's vector, where a test can count them and check their
        // wording.
        options.notice = [this](const std::string& m) { notices.push_back(m); };
        registry = std::make_unique<LinuxRegistry>(tree, std::move(options));
        // The tree is filled here, in the constructor, so every test starts from the same
        // populated tree and makes no registry calls of its own.
        registry->populate();
    }

    // Media nodes are found by their kernel name under "BSD Name". A missing name gives kNoObject,
    // which the tests check before they read properties.
    RegistryObject media(const std::string& name) { return tree.findNode("BSD Name", Value(name)); }
    // Climbs exactly two parent levels from the media node. In these tests that lands on the node
    // that holds the drive facts (model, serial, SMART capability and device path).
    RegistryObject device(const std::string& name) {
        auto node = media(name);
        for (int i = 0; i < 2; ++i) {
            auto parent = tree.getParentEntry(node);
            tree.release(parent);
            node = parent;
        }
        return node;
    }
    // A missing property becomes an empty Value, so a comparison with an expected value fails
    // cleanly instead of dereferencing an empty optional.
    Value prop(RegistryObject node, std::string_view key) {
        return tree.property(node, key).value_or(Value());
    }
    // Reads one key from the nested "Protocol Characteristics" dictionary and gives an empty
    // string when either the dictionary or the key is missing.
    std::string protocol(RegistryObject node, const char* key) {
        auto p = prop(node, "Protocol Characteristics");
        return p.find(key) ? p.find(key)->stringOr() : "";
    }

    RegistryTree tree;
    std::unique_ptr<LinuxRegistry> registry;
    std::vector<std::string> notices;
};

TEST_F(GuestRegistry, SataDiskWithItsGptPartitions) {
    auto sata = sataDisk();
    ASSERT_FALSE(sata.empty());
    auto whole = media(sata);
    ASSERT_NE(whole, kNoObject);
    EXPECT_EQ(prop(whole, "Whole"), Value(true));
    EXPECT_EQ(prop(whole, "Content"), Value("GUID_partition_scheme"));
    // 64ull << 20 is 67,108,864 bytes, which is 131,072 sectors at the 512-byte block size checked
    // next.
    EXPECT_EQ(prop(whole, "Size"), Value::u64(64ull << 20));
    EXPECT_EQ(prop(whole, "Preferred Block Size"), Value::u64(512));
    // Only the presence of a UUID somewhere below the whole disk is required, so it may come from
    // the table or from a partition.
    EXPECT_TRUE(tree.searchProperty(whole, "UUID", Search::Descendants));

    auto first = media(sata + "1");
    auto second = media(sata + "2");
    ASSERT_NE(first, kNoObject);
    ASSERT_NE(second, kNoObject);
    EXPECT_EQ(prop(first, "Whole"), Value(false));
    EXPECT_EQ(prop(first, "Content"), Value("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"));
    EXPECT_EQ(prop(second, "Content"), Value("0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
    // 36 characters is the textual UUID form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(prop(first, "UUID").stringOr().size(), 36u);
    // The node's name is the GPT partition's own label, not its kernel name.
    EXPECT_EQ(tree.name(first), "Kelvane data");

    auto drive = device(sata);
    EXPECT_EQ(prop(drive, "SMART Capable"), Value(true));
    EXPECT_EQ(prop(drive, "Model"), Value("KELVANE SATA HDD"));
    EXPECT_EQ(prop(drive, "Serial Number"), Value("KVSATA0001"));
    EXPECT_EQ(prop(drive, "Product Revision Level"), Value("KV01"));
    EXPECT_EQ(prop(drive, "Device Characteristics"),
              Value(Dictionary{{"Medium Type", Value("Rotational")}, {"Rotation Rate", Value::u32(7200)}}));
    EXPECT_EQ(protocol(drive, "Physical Interconnect"), "SATA");
    EXPECT_EQ(protocol(drive, "Physical Interconnect Location"), "Internal");
    EXPECT_EQ(prop(drive, "io-device-location"), Value("pci-0000:00:1f.2-ata-1.0"));
    // The drive node carries the /dev path, which is the key the drive plugins open for SMART
    // access.
    EXPECT_EQ(prop(drive, kLinuxDevicePathKey), Value("/dev/" + sata));
}

TEST_F(GuestRegistry, NvmeControllerAboveItsNamespace) {
    auto ns = media(nvmeDisk());
    ASSERT_NE(ns, kNoObject);
    EXPECT_EQ(prop(ns, "Content"), Value(""));  // blank disk: accepted as unformatted
    // For NVMe, the device node two levels up is the controller, and its device path is the
    // controller's, not the namespace's.
    auto controller = device(nvmeDisk());
    EXPECT_EQ(prop(controller, "NVMe SMART Capable"), Value(true));
    EXPECT_EQ(prop(controller, "Model Number"), Value("QEMU NVMe Ctrl"));
    EXPECT_EQ(prop(controller, "Serial Number"), Value("KVNVME0001"));
    // Only non-empty is required, since the firmware revision comes from the emulated controller.
    EXPECT_FALSE(prop(controller, "Firmware Revision").stringOr().empty());
    EXPECT_EQ(prop(controller, kLinuxDevicePathKey), Value(nvmeController()));
    EXPECT_EQ(prop(controller, "Device Characteristics"),
              Value(Dictionary{{"Medium Type", Value("Solid State")}}));
    EXPECT_EQ(protocol(controller, "Physical Interconnect"), "PCI-Express");
}

TEST_F(GuestRegistry, UsbDiskBehindABridgeWithoutPassThrough) {
    auto usb = media(usbDisk());
    ASSERT_NE(usb, kNoObject);
    EXPECT_EQ(prop(usb, "Content"), Value("FDisk_partition_scheme"));
    auto drive = device(usbDisk());
    // Neither the drive nor any parent of the media claims SMART, because the bridge was probed
    // and did not translate ATA commands.
    EXPECT_FALSE(tree.property(drive, "SMART Capable"));
    EXPECT_FALSE(tree.searchProperty(usb, "SMART Capable", Search::Parents));
    EXPECT_EQ(protocol(drive, "Physical Interconnect"), "USB");
    EXPECT_EQ(protocol(drive, "Physical Interconnect Location"), "External");
    EXPECT_EQ(prop(drive, "Serial Number"), Value("KVUSB0001"));
    // One clear line, nothing else.
    ASSERT_EQ(notices.size(), 1u);
    // The notice has to name the reason, and its text is printed on failure.
    EXPECT_NE(notices[0].find("does not pass ATA commands through"), std::string::npos) << notices[0];
}

TEST(GuestDiskArbitration, VolumesWithKindNameAndMountPoint) {
    LinuxDiskArbitration arbitration({"/sys", "/proc/self/mountinfo", makeSystemContentsProbe()});
    auto sata = sataDisk();
    // value() throws if the disk has no description, so a missing disk fails the test at once.
    auto whole = arbitration.copyDescription(sata).value();
    EXPECT_EQ(whole["DAMediaContent"], Value("GUID_partition_scheme"));
    EXPECT_EQ(whole["DADeviceInternal"], Value(true));
    EXPECT_EQ(whole["DADeviceProtocol"], Value("SATA"));
    // The whole disk's media name is the drive model with " Media" appended.
    EXPECT_EQ(whole["DAMediaName"], Value("KELVANE SATA HDD Media"));

    auto data = arbitration.copyDescription(sata + "1").value();
    // blkid's "vfat" is reported under the volume kind "msdos", and the volume name is the file
    // system's label.
    EXPECT_EQ(data["DAVolumeKind"], Value("msdos"));
    EXPECT_EQ(data["DAVolumeName"], Value("KVDATA"));
    EXPECT_EQ(data["DAVolumePath"], Value("/mnt/kvdata"));
    auto linux_ = arbitration.copyDescription(sata + "2").value();
    EXPECT_EQ(linux_["DAVolumeKind"], Value("ext4"));
    EXPECT_EQ(linux_["DAVolumeName"], Value("kvlinux"));
    // The ext4 partition is not mounted, so its description has no volume path at all rather than
    // an empty one.
    EXPECT_FALSE(find(linux_, "DAVolumePath"));

    auto usb = arbitration.copyDescription(usbDisk()).value();
    EXPECT_EQ(usb["DADeviceInternal"], Value(false));
    EXPECT_EQ(usb["DAMediaContent"], Value("FDisk_partition_scheme"));
    auto usbVolume = arbitration.copyDescription(usbDisk() + "1").value();
    EXPECT_EQ(usbVolume["DAVolumeName"], Value("KVUSB"));
    // The USB partition's content is the named MBR type, not a GUID.
    EXPECT_EQ(usbVolume["DAMediaContent"], Value("DOS_FAT_32"));
}

TEST(GuestDriveNaming, KernelNamesAndDiskSequence) {
    // Built with no sysfs root argument, so it names drives from the default sysfs.
    LinuxDriveNaming naming;
    // A partition name is cut back to its disk, while an NVMe namespace is already a whole disk.
    EXPECT_EQ(naming.wholeDiskName(sataDisk() + "2"), sataDisk());
    EXPECT_EQ(naming.wholeDiskName(nvmeDisk()), nvmeDisk());
    auto sata = naming.unitNumber(sataDisk());
    auto nvme = naming.unitNumber(nvmeDisk());
    ASSERT_TRUE(sata && nvme);
    // Only distinctness is required, since the unit numbers depend on the order in which the guest
    // found its disks.
    EXPECT_NE(*sata, *nvme);
}

}  // namespace
}  // namespace kelvane::platform::linux_::guest
