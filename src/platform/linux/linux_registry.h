#pragma once
// Fills a RegistryTree with the computer's disks as sysfs (and udev or libblkid) show them, in
// the shape the drive code walks:
//
//   adapter (PCI function)                       "pci-address"
//   └ [USB device]                               "USB Vendor Name", "idVendor", …
//     └ drive device                             "Serial Number", "Model"/"Model Number",
//       │                                        "SMART Capable" / "NVMe SMART Capable",
//       │                                        "Device Characteristics", "Protocol Characteristics",
//       │                                        "io-device-location", "Linux Device Path"
//       └ block storage driver (one per disk)
//         └ whole-disk media                     "BSD Name" sda, "Whole" true, "Content", "Size"…
//           └ partition scheme                   "UUID" of the table
//             └ partition media                  "BSD Name" sda1, "Whole" false, "Content", "UUID"
//
// so the SMART-capable device is two levels above its media. An NVMe controller is one drive
// device with a driver and a media per namespace.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/ata_identify.h"
#include "platform/linux/block_contents.h"
#include "platform/linux/drive_device.h"
#include "platform/linux/sysfs.h"
#include "platform/registry_tree.h"

namespace kelvane::platform::linux_ {

// Whether a USB bridge passes ATA commands through, as the drive behind it answers IDENTIFY.
struct SatProbeResult {
    enum class Support { Supported, Refused, Unknown } support = Support::Unknown;
    std::optional<protocol::Sector> identify;  // with Supported
};
using SatProbe = std::function<SatProbeResult(const std::string& devicePath)>;

struct LinuxRegistryOptions {
    std::filesystem::path sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    std::shared_ptr<ContentsProbe> contents;  // null: contents unknown
    SatProbe satProbe;                        // null: every bridge is assumed to translate
    // One line per drive worth telling the user about (a bridge without ATA pass-through); it
    // begins with the disk's name and a colon ("sdb: …"), so that a tool asked about one disk
    // can leave out what concerns the others.
    std::function<void(const std::string& message)> notice;
};

// The property naming the device file the drive plug-ins open (/dev/sda, /dev/nvme0).
inline constexpr const char* kLinuxDevicePathKey = "Linux Device Path";

class LinuxRegistry {
  public:
    LinuxRegistry(RegistryTree& tree, LinuxRegistryOptions options);

    // Adds every disk present, without notifications (the tree is being built).
    void populate();
    // A disk arrived: its nodes are added; with notify, first-match notifications fire once the
    // whole subtree is in place. Returns its media node (kNoObject when refused or unknown).
    RegistryObject addDisk(std::string_view name, bool notify = true);
    // A disk left: its nodes go and terminate notifications fire; devices and adapters that
    // serve no other disk go with it.
    void removeDisk(std::string_view name);
    // A partition appeared on (or left) a disk that is present.
    void addPartition(std::string_view name);
    void removePartition(std::string_view name);
    // A disk's contents changed (new table, medium inserted or ejected): its partitions and
    // content properties are read again.
    void refreshDisk(std::string_view name);

    RegistryObject mediaNode(std::string_view name) const;
    bool hasDisk(std::string_view name) const;

    const Sysfs& sysfs() const { return sysfs_; }

  private:
    struct DiskNodes {
        std::string devicePath;  // key into devices_
        RegistryObject driver = kNoObject;
        RegistryObject media = kNoObject;
        RegistryObject scheme = kNoObject;
        std::map<std::string, RegistryObject> partitions;
    };
    struct SharedNode {
        RegistryObject node = kNoObject;
        std::set<std::string> users;  // disks (for devices) or device paths (for adapters)
    };

    // Each adds the nodes it makes to `added`, for announcing the arrival as a whole.
    RegistryObject ensureAdapter(const std::filesystem::path& adapterPath, const std::string& user,
                                 std::vector<RegistryObject>& added);
    RegistryObject ensureUsbDevice(const UsbDevice& usb, RegistryObject parent, const std::string& user,
                                   std::vector<RegistryObject>& added);
    RegistryObject addReadDisk(const BlockDevice& disk, bool notify);
    RegistryObject ensureDevice(const DriveDevice& drive, const BlockDevice& disk,
                                const std::optional<BlockContents>& contents, RegistryObject parent,
                                std::vector<RegistryObject>& added);
    void addPartitionsLocked(DiskNodes& nodes, const BlockDevice& disk,
                             const std::optional<BlockContents>& diskContents,
                             const std::vector<BlockDevice>& partitions, std::vector<RegistryObject>& added);
    RegistryObject addPartitionLocked(DiskNodes& nodes, const BlockDevice& partition);
    // Whether ATA SMART reaches a drive behind a USB bridge: the bridge is asked (and its IDENTIFY
    // answer then names the drive); a bridge that refuses is said once.
    bool ataSmartThroughBridge(DriveDevice& drive, const BlockDevice& disk);
    Dictionary deviceProperties(DriveDevice& drive, const BlockDevice& disk,
                                const std::optional<BlockContents>& contents);
    Dictionary mediaProperties(const BlockDevice& device, const std::optional<BlockContents>& contents,
                               bool hasPartitions);
    void releaseShared(std::map<std::string, SharedNode>& table, const std::string& key,
                       const std::string& user, std::vector<RegistryObject>& toRemove);
    std::optional<BlockContents> contentsOf(const BlockDevice& device);
    SatProbeResult probeBridge(const DriveDevice& drive, const BlockDevice& disk);

    RegistryTree& tree_;
    LinuxRegistryOptions options_;
    Sysfs sysfs_;
    mutable std::recursive_mutex mutex_;
    std::map<std::string, DiskNodes, std::less<>> disks_;
    std::map<std::string, SharedNode> devices_;            // by resolved sysfs path
    std::map<std::string, SharedNode> adapters_;           // PCI functions and USB devices, by sysfs path
    std::map<std::string, SatProbeResult> bridgeAnswers_;  // by device path and serial
    std::set<std::string> noticed_;
};

}  // namespace kelvane::platform::linux_
