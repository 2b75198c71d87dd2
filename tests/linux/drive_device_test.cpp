/*
 * Tests readDriveDevice on fake sysfs trees: a disk's transport, interconnect label and internal
 * flag follow the shape of its sysfs path, an NVMe multipath head finds its controller through the
 * subsystem folder, a SCSI disk whose vendor reads ATA is treated as speaking ATA, and a removable
 * flag on an upstream PCI port makes the disk external. Each test builds the tree with FakeSysfs,
 * opens it through a Sysfs view and resolves the disk by name with readBlockDevice first.
 */
#include "platform/linux/drive_device.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::FakeSysfs;

TEST(DriveDevice, TransportFollowsTheBusInTheSysfsPath) {
    struct Case {
        const char* name;
        const char* blockPath;
        Transport transport;
        const char* interconnect;
        bool internal;
    };
    // The virtual md, dm and zram paths differ only in name, so those three rows show that the
    // devices/virtual/block prefix alone picks the transport.
    std::vector<Case> cases{
        {"vda", "devices/pci0000:00/0000:00:04.0/virtio1/block/vda", Transport::Virtio, "Virtual Interface",
         true},
        {"md0", "devices/virtual/block/md0", Transport::Virtual, "Virtual Interface", true},
        {"dm-0", "devices/virtual/block/dm-0", Transport::Virtual, "Virtual Interface", true},
        {"zram0", "devices/virtual/block/zram0", Transport::Virtual, "Virtual Interface", true},
        {"nvme1n1", "devices/virtual/nvme-subsystem/nvme-subsys1/nvme1n1", Transport::Nvme, "PCI-Express",
         true},
        {"mmcblk0", "devices/platform/sdhci/mmc_host/mmc0/mmc0:0001/block/mmcblk0", Transport::Mmc,
         "Secure Digital", true},
        {"sdc",
         "devices/pci0000:00/0000:00:1c.0/0000:03:00.0/host2/port-2:0/end_device-2:0/target2:0:0/2:0:0:0/"
         "block/sdc",
         Transport::Scsi, "SCSI", true},
    };
    FakeSysfs sysfs;
    for (const auto& c : cases) {
        // Default options are enough here, since only the path shape is under test.
        sysfs.blockDisk(c.blockPath, c.name, {});
    }
    // A multipath head's controller lives beside it in the subsystem.
    sysfs.link("devices/virtual/nvme-subsystem/nvme-subsys1/nvme1",
               "devices/pci0000:00/0000:00:05.0/nvme/nvme1");
    // The model file is written with a trailing newline; the expected model below has none, so it
    // must be trimmed on reading.
    sysfs.file("devices/pci0000:00/0000:00:05.0/nvme/nvme1/model", "SUBSYSTEM DRIVE\n");
    Sysfs view(sysfs.root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // value() throws if the name does not resolve through class/block, which ends this case
        // with an error.
        auto disk = readBlockDevice(view, c.name).value();
        auto drive = readDriveDevice(view, disk);
        EXPECT_EQ(drive.transport, c.transport);
        EXPECT_EQ(drive.interconnect, c.interconnect);
        EXPECT_EQ(drive.internal, c.internal);
    }
    // nvme1n1 sits under the subsystem with no controller path above it, so its controller and
    // model can only be found through the nvme1 link set up earlier.
    auto head = readDriveDevice(view, readBlockDevice(view, "nvme1n1").value());
    EXPECT_EQ(head.nvmeController, "nvme1");
    EXPECT_EQ(head.model, "SUBSYSTEM DRIVE");
}

TEST(DriveDevice, SataBehindAnAdapterThatSaysAtaSpeaksAta) {
    FakeSysfs sysfs;
    auto scsi = std::string("devices/pci0000:00/0000:00:1c.0/0000:03:00.0/host2/target2:0:0/2:0:0:0");
    // The vendor is padded with spaces to eight characters, as real attributes are; it must still
    // be recognised as ATA.
    sysfs.file(scsi + "/vendor", "ATA     \n");
    sysfs.file(scsi + "/model", "Samsung SSD 870\n");
    // blockDisk gets default options, so the solid-state result has to come from this VPD page.
    sysfs.bytes(scsi + "/vpd_pgb1", {0x00, 0xB1, 0x00, 0x3C, 0x00, 0x01});
    auto block = sysfs.blockDisk(scsi + "/block/sdc", "sdc", {});
    // Points the disk's device entry at the SCSI device, where vendor, model and VPD files live.
    sysfs.link(block + "/device", scsi);
    Sysfs view(sysfs.root());
    auto drive = readDriveDevice(view, readBlockDevice(view, "sdc").value());
    EXPECT_TRUE(drive.ataCommandSet);
    // The ATA vendor name is dropped rather than reported as the drive's vendor.
    EXPECT_TRUE(drive.vendor.empty());
    EXPECT_TRUE(drive.solidState) << "VPD page B1 says non-rotating, whatever the rotational flag";
    // The PCI part is the function nearest the disk, 0000:03:00.0, not the root port 0000:00:1c.0,
    // and the SCSI host number 2 does not appear in it.
    EXPECT_EQ(drive.location, "pci-0000:03:00.0-scsi-0:0:0");
}

TEST(DriveDevice, DisksBehindAnExternalFacingPortAreExternal) {
    FakeSysfs sysfs;
    auto options = FakeSysfs::DiskOptions::numbered(259, 0);
    // The PCI argument is a nested path, so the controller sits below the port 0000:00:07.0 that
    // the next line marks.
    sysfs.nvmeNamespace("nvme0n1", "nvme0", "0000:00:07.0/0000:05:00.0", "THUNDERBOLT SSD", "S", "F",
                        options);
    // The removable flag is on the upstream port, not on the disk, yet it still makes the disk
    // external.
    sysfs.file("devices/pci0000:00/0000:00:07.0/removable", "removable\n");
    Sysfs view(sysfs.root());
    auto drive = readDriveDevice(view, readBlockDevice(view, "nvme0n1").value());
    EXPECT_FALSE(drive.internal);
    // The trailing 1 matches the nsid file that nvmeNamespace writes.
    EXPECT_EQ(drive.location, "pci-0000:05:00.0-nvme-1");
}

}  // namespace
}  // namespace kelvane::platform::linux_
