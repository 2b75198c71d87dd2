/*
 * Mirrors the block devices that sysfs lists into a RegistryTree as nested nodes: adapter,
 * optional USB device, drive device, then per disk a driver, the whole-disk media, a partition
 * scheme and the partition media. Adapter, USB and drive device nodes can serve several disks, so
 * each is kept in a SharedNode whose user set decides when the node may go. Every bookkeeping map
 * is guarded by mutex_. Nodes built during one arrival are gathered in an `added` list and
 * announced once the lock is released, and removals also run outside the lock. USB bridge probe
 * answers are cached per drive so a bridge is asked once.
 */
#include "platform/linux/linux_registry.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/media_facts.h"
#include "platform/registry_keys.h"

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

namespace {

// Moves each argument into a RegistryNodeDescription, so callers can pass temporaries without
// extra copies.
RegistryNodeDescription description(std::string className, std::vector<std::string> superclasses,
                                    std::string name, Dictionary properties) {
    return RegistryNodeDescription{std::move(className), std::move(superclasses), std::move(name),
                                   std::move(properties)};
}

// Formats a 16-bit value as exactly four lowercase hex digits with leading zeros, e.g. 0x0bda
// becomes "0bda". Eight bytes leave room for the digits and the terminator.
std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

LinuxRegistry::LinuxRegistry(RegistryTree& tree, LinuxRegistryOptions options)
    : tree_(tree), options_(std::move(options)), sysfs_(options_.sysfsRoot) {}

// Partitions are skipped here because addReadDisk reads and adds each disk's partitions below it.
// notify is false, so nothing is announced while the tree is first built. The lock is taken inside
// addReadDisk.
void LinuxRegistry::populate() {
    for (const auto& name : sysfs_.blockNames()) {
        auto device = readBlockDevice(sysfs_, name);
        if (device && !device->isPartition) addReadDisk(*device, false);
    }
}

// Only accepted whole disks are keys; a partition name or a refused disk gives false.
bool LinuxRegistry::hasDisk(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return disks_.count(name) != 0;
}

// Whole disks are tried first. Then every disk's partition map is scanned, so "sda1" resolves to
// its partition media. kNoObject when neither matches.
RegistryObject LinuxRegistry::mediaNode(std::string_view name) const {
    std::lock_guard lock(mutex_);
    if (auto it = disks_.find(name); it != disks_.end()) return it->second.media;
    for (const auto& [disk, nodes] : disks_) {
        if (auto p = nodes.partitions.find(std::string(name)); p != nodes.partitions.end()) return p->second;
    }
    return kNoObject;
}

// With no ContentsProbe configured the result is nullopt. Later steps then omit Content, the UUIDs
// and the udev id path.
std::optional<BlockContents> LinuxRegistry::contentsOf(const BlockDevice& device) {
    return options_.contents ? options_.contents->probe(device) : std::nullopt;
}

// An empty adapter path hangs the drive straight under the root and makes no shared entry, so
// removeDisk has nothing to release for it. Otherwise one node is made per sysfs path and named by
// its last component, the PCI address. Vendor and device ids are added only when their files can
// be read.
RegistryObject LinuxRegistry::ensureAdapter(const fs::path& adapterPath, const std::string& user,
                                            std::vector<RegistryObject>& added) {
    if (adapterPath.empty()) return tree_.root();
    // operator[] creates a default entry whose node is kNoObject, which marks the first disk to
    // reach this adapter.
    auto& shared = adapters_[adapterPath.string()];
    if (shared.node == kNoObject) {
        auto address = adapterPath.filename().string();
        Dictionary properties{{"pci-address", Value(address)}};
        if (auto vendor = sysfs_.text(adapterPath / "vendor")) properties["vendor-id"] = Value(*vendor);
        if (auto device = sysfs_.text(adapterPath / "device")) properties["device-id"] = Value(*device);
        shared.node = tree_.addNode(
            tree_.root(),
            description("LinuxPCIDevice", {"IOPCIDevice", "IOService"}, address, std::move(properties)),
            false);
        added.push_back(shared.node);
    }
    // The user is the drive's node path. Because a set ignores duplicates, several disks of one
    // drive, such as NVMe namespaces, hold the adapter only once.
    shared.users.insert(user);
    return shared.node;
}

RegistryObject LinuxRegistry::ensureUsbDevice(const UsbDevice& usb, RegistryObject parent,
                                              const std::string& user, std::vector<RegistryObject>& added) {
    // USB devices share adapters_ with PCI functions, so removeDisk's adapter sweep releases both.
    // The node hangs under the adapter passed as parent.
    auto& shared = adapters_[usb.path.string()];
    if (shared.node == kNoObject) {
        // "USB Serial Number", not "Serial Number": the drive's identity lives on the drive node.
        Dictionary properties{
            {"USB Vendor Name", Value(usb.manufacturer)}, {"USB Product Name", Value(usb.product)},
            {"USB Serial Number", Value(usb.serial)},     {"idVendor", Value::u16(usb.vendorId)},
            {"idProduct", Value::u16(usb.productId)},     {"usb-address", Value(usb.name)},
        };
        // Falls back to the USB name when the device reports no product string.
        auto name = usb.product.empty() ? usb.name : usb.product;
        shared.node = tree_.addNode(
            parent,
            description("LinuxUSBDevice", {"IOUSBHostDevice", "IOService"}, name, std::move(properties)),
            false);
        added.push_back(shared.node);
    }
    shared.users.insert(user);
    return shared.node;
}

// With no satProbe configured this returns a default result, whose support is Unknown. The cache
// key joins node path and serial with '|', so another drive put behind the same bridge is asked
// again. The probe opens devRoot plus the disk name, e.g. "/dev" + "/" + "sdb".
SatProbeResult LinuxRegistry::probeBridge(const DriveDevice& drive, const BlockDevice& disk) {
    if (!options_.satProbe) return {};
    auto key = drive.nodePath.string() + "|" + drive.serial;
    if (auto it = bridgeAnswers_.find(key); it != bridgeAnswers_.end()) return it->second;
    auto answer = options_.satProbe(options_.devRoot + "/" + disk.name);
    // Without the rights the question stays open; ask again next time.
    if (answer.support != SatProbeResult::Support::Unknown) bridgeAnswers_[key] = answer;
    return answer;
}

// Supported with an IDENTIFY sector: the decoded identity replaces the drive's fields, and the
// drive's own SMART flag becomes the answer. Unknown, or Supported without a sector, returns true
// and keeps the assumption that the bridge translates. Refused returns false.
// noticed_.insert(...).second is true only the first time for that key, so the notice appears once
// per drive.
bool LinuxRegistry::ataSmartThroughBridge(DriveDevice& drive, const BlockDevice& disk) {
    auto answer = probeBridge(drive, disk);
    if (answer.support == SatProbeResult::Support::Supported && answer.identify) {
        applyAtaIdentity(drive, decodeAtaIdentity(*answer.identify));
        return drive.ataSmartSupported;
    }
    if (answer.support != SatProbeResult::Support::Refused) return true;
    auto key = drive.nodePath.string() + "|" + drive.serial;
    if (options_.notice && noticed_.insert(key).second) {
        // The bridge is named by its USB ids as four-digit hex, "vendor:product", then its product
        // string. This is left empty when the drive has no USB record.
        std::string bridge = drive.usb ? " (" + hex4(drive.usb->vendorId) + ":" + hex4(drive.usb->productId) +
                                             " " + drive.usb->product + ")"
                                       : "";
        options_.notice(disk.name + ": the USB bridge" + bridge +
                        " does not pass ATA commands through; the drive has no SMART data");
    }
    return false;
}

// drive is taken by non-const reference because the bridge probe may rewrite its serial, model and
// firmware.
Dictionary LinuxRegistry::deviceProperties(DriveDevice& drive, const BlockDevice& disk,
                                           const std::optional<BlockContents>& contents) {
    Dictionary properties;
    bool nvme = drive.transport == Transport::Nvme;
    bool ataSmart = drive.ataCommandSet && drive.ataSmartSupported;

    // This runs before the identity properties are copied below, so a drive behind a bridge is
    // named from its own IDENTIFY answer and not from the bridge's.
    if (drive.transport == Transport::Usb && ataSmart) ataSmart = ataSmartThroughBridge(drive, disk);

    // Virtual drives get no serial, model, firmware or vendor. NVMe uses "Model Number" and
    // "Firmware Revision" where other drives use "Model" and "Product Revision Level".
    if (drive.transport != Transport::Virtual) {
        properties[reg::kSerialNumber] = Value(drive.serial);
        properties[nvme ? "Model Number" : "Model"] = Value(drive.model);
        properties[nvme ? "Firmware Revision" : "Product Revision Level"] = Value(drive.firmware);
        if (!drive.vendor.empty()) properties["Vendor Name"] = Value(drive.vendor);
    }
    properties[reg::kDeviceCharacteristics] = Value(deviceCharacteristics(drive));
    properties[reg::kProtocolCharacteristics] = Value(protocolCharacteristics(drive));
    properties["Logical Block Size"] = Value::u64(disk.logicalBlockSize);
    properties["Physical Block Size"] = Value::u64(disk.physicalBlockSize);
    // The udev id path from the contents probe is preferred whenever it is non-empty; otherwise
    // the drive's own location is used.
    auto location = contents && !contents->idPath.empty() ? contents->idPath : drive.location;
    if (!location.empty()) properties["io-device-location"] = Value(location);
    // NVMe points at the controller device (devRoot/nvme0) rather than the namespace block device.
    // ATA drives with SMART reachable, and other non-virtual drives, point at the disk itself.
    // Virtual drives get no device path.
    if (nvme) {
        properties[reg::kNVMeSMARTCapable] = Value(true);
        properties[kLinuxDevicePathKey] = Value(options_.devRoot + "/" + drive.nvmeController);
    } else if (ataSmart) {
        properties[reg::kSMARTCapable] = Value(true);
        properties[kLinuxDevicePathKey] = Value(options_.devRoot + "/" + disk.name);
    } else if (drive.transport != Transport::Virtual) {
        properties[kLinuxDevicePathKey] = Value(options_.devRoot + "/" + disk.name);
    }
    properties["sysfs-path"] = Value(drive.nodePath.string());
    return properties;
}

// Keyed by the drive's node path. The first disk to arrive builds the properties from its own
// BlockDevice and contents, such as block sizes and location. Later disks of the same drive reuse
// the node unchanged. The copy exists because deviceProperties may rewrite identity fields. Users
// here are disk names, which removeDisk releases by the same name.
RegistryObject LinuxRegistry::ensureDevice(const DriveDevice& described, const BlockDevice& disk,
                                           const std::optional<BlockContents>& contents,
                                           RegistryObject parent, std::vector<RegistryObject>& added) {
    auto key = described.nodePath.string();
    auto& shared = devices_[key];
    if (shared.node == kNoObject) {
        auto drive = described;
        auto properties = deviceProperties(drive, disk, contents);
        bool nvme = drive.transport == Transport::Nvme;
        auto className = nvme ? "LinuxNVMeController" : "LinuxBlockStorageDevice";
        shared.node = tree_.addNode(parent,
                                    description(className, {"IOBlockStorageDevice", "IOService"},
                                                drive.nodeName, std::move(properties)),
                                    false);
        added.push_back(shared.node);
    }
    shared.users.insert(disk.name);
    return shared.node;
}

// Leaf is true for a partition, and for a whole disk only when it has no partitions. Content is
// added only when mediaContent can tell it. Partition ID and the entry UUID are set only for
// partitions, and only when known.
Dictionary LinuxRegistry::mediaProperties(const BlockDevice& device,
                                          const std::optional<BlockContents>& contents, bool hasPartitions) {
    Dictionary properties{
        {reg::kBSDName, Value(device.name)},
        {"BSD Major", Value::u32(device.major)},
        {"BSD Minor", Value::u32(device.minor)},
        {reg::kWhole, Value(!device.isPartition)},
        {reg::kSize, Value::u64(device.sizeBytes)},
        {"Preferred Block Size", Value::u64(device.logicalBlockSize)},
        {reg::kRemovable, Value(device.removable)},
        {"Writable", Value(!device.readOnly)},
        {reg::kLeaf, Value(device.isPartition || !hasPartitions)},
    };
    if (auto content = mediaContent(device, contents, hasPartitions))
        properties[reg::kContent] = Value(*content);
    if (device.isPartition) {
        if (device.partitionNumber) properties["Partition ID"] = Value::u32(*device.partitionNumber);
        if (contents && !contents->partitionEntryUuid.empty()) {
            properties["UUID"] = Value(uuidText(contents->partitionEntryUuid));
        }
    }
    return properties;
}

// The caller holds mutex_ and has already made nodes.scheme. Each partition is probed for its own
// contents. Its name is the kernel's partition name, else the GPT entry name, else the device name
// such as "sda1".
RegistryObject LinuxRegistry::addPartitionLocked(DiskNodes& nodes, const BlockDevice& partition) {
    auto contents = contentsOf(partition);
    auto properties = mediaProperties(partition, contents, false);
    // The GPT name, when udev or libblkid read one that the kernel did not report.
    auto name = partition.partitionName;
    if (name.empty() && contents) name = contents->partitionEntryName;
    auto node = tree_.addNode(nodes.scheme,
                              description("IOMedia", {"IOStorage", "IOService"},
                                          name.empty() ? partition.name : name, std::move(properties)),
                              false);
    nodes.partitions[partition.name] = node;
    return node;
}

// A disk without partitions gets no scheme node. The scheme is made once, named after the disk's
// content, e.g. the table type, or "Partition scheme" when that is unknown. Partitions already
// mapped are skipped, so calling this again after one more partition appears adds only the new
// one.
void LinuxRegistry::addPartitionsLocked(DiskNodes& nodes, const BlockDevice& disk,
                                        const std::optional<BlockContents>& diskContents,
                                        const std::vector<BlockDevice>& partitions,
                                        std::vector<RegistryObject>& added) {
    if (partitions.empty()) return;
    if (nodes.scheme == kNoObject) {
        auto content = mediaContent(disk, diskContents, true).value_or("");
        Dictionary properties;
        if (diskContents && !diskContents->partitionTableUuid.empty()) {
            properties["UUID"] = Value(uuidText(diskContents->partitionTableUuid));
        }
        nodes.scheme =
            tree_.addNode(nodes.media,
                          description("LinuxPartitionScheme", {"IOPartitionScheme", "IOStorage", "IOService"},
                                      content.empty() ? "Partition scheme" : content, std::move(properties)),
                          false);
        added.push_back(nodes.scheme);
    }
    for (const auto& partition : partitions) {
        if (nodes.partitions.count(partition.name)) continue;
        added.push_back(addPartitionLocked(nodes, partition));
    }
}

// The first check returns an existing media node without touching sysfs. The sysfs read runs
// outside the lock. addReadDisk checks again under the lock, since another thread may have added
// the disk meanwhile.
RegistryObject LinuxRegistry::addDisk(std::string_view name, bool notify) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = disks_.find(name); it != disks_.end()) return it->second.media;
    }
    auto disk = readBlockDevice(sysfs_, name);
    return disk ? addReadDisk(*disk, notify) : kNoObject;
}

RegistryObject LinuxRegistry::addReadDisk(const BlockDevice& disk, bool notify) {
    std::vector<RegistryObject> added;
    RegistryObject media = kNoObject;
    {
        std::lock_guard lock(mutex_);
        if (auto it = disks_.find(disk.name); it != disks_.end()) return it->second.media;
        // Empty drives (a card reader without a card, an optical drive without a disc) and the
        // hidden paths of multipath devices are no media.
        if (disk.isPartition || disk.sizeBytes == 0 || disk.hidden) return kNoObject;
        // What the disk holds and its partitions are read once for all the nodes that show them.
        const auto contents = contentsOf(disk);
        // Partitions are read here so that hasPartitions for the whole-disk media and the
        // partition nodes come from the same list.
        const auto partitions = readPartitions(sysfs_, disk);

        auto drive = readDriveDevice(sysfs_, disk);
        auto parent = tree_.root();
        // A virtual drive sits directly under the root with no adapter or USB node.
        if (drive.transport != Transport::Virtual) {
            // The adapter's user is the drive's node path rather than the disk name, so one drive
            // with several disks counts once.
            parent = ensureAdapter(drive.adapterPath, drive.nodePath.string(), added);
            if (drive.usb) parent = ensureUsbDevice(*drive.usb, parent, drive.nodePath.string(), added);
        }
        auto device = ensureDevice(drive, disk, contents, parent, added);

        DiskNodes nodes;
        // Kept so removeDisk can find and release the drive device entry in devices_.
        nodes.devicePath = drive.nodePath.string();
        // One driver node per disk, even when several disks share one drive device.
        nodes.driver = tree_.addNode(
            device,
            description("IOBlockStorageDriver", {"IOStorage", "IOService"}, "IOBlockStorageDriver", {}),
            false);
        added.push_back(nodes.driver);
        auto properties = mediaProperties(disk, contents, !partitions.empty());
        nodes.media = tree_.addNode(nodes.driver,
                                    description("IOMedia", {"IOStorage", "IOService"},
                                                mediaName(disk, &drive), std::move(properties)),
                                    false);
        added.push_back(nodes.media);
        addPartitionsLocked(nodes, disk, contents, partitions, added);
        media = nodes.media;
        // The disk is recorded only after all its nodes exist, so lookups never see a half-built
        // entry.
        disks_.emplace(disk.name, std::move(nodes));
    }
    // Announced after the lock is released, with every new node of this arrival in one list.
    if (notify) tree_.announce(added);
    return media;
}

// An unknown key is a no-op. When the last user leaves, the node is queued for removal and the
// entry erased.
void LinuxRegistry::releaseShared(std::map<std::string, SharedNode>& table, const std::string& key,
                                  const std::string& user, std::vector<RegistryObject>& toRemove) {
    auto it = table.find(key);
    if (it == table.end()) return;
    it->second.users.erase(user);
    if (it->second.users.empty()) {
        toRemove.push_back(it->second.node);
        table.erase(it);
    }
}

// When the drive device still serves other disks, only this disk's driver is queued. When this was
// its last disk, the device replaces the driver in the list, and any adapter whose only remaining
// user was this device path is swept too.
void LinuxRegistry::removeDisk(std::string_view name) {
    std::vector<RegistryObject> toRemove;
    {
        std::lock_guard lock(mutex_);
        auto it = disks_.find(name);
        if (it == disks_.end()) return;
        auto nodes = std::move(it->second);
        disks_.erase(it);
        toRemove.push_back(nodes.driver);
        auto deviceKey = nodes.devicePath;
        std::vector<RegistryObject> device;
        releaseShared(devices_, deviceKey, std::string(name), device);
        if (!device.empty()) {
            toRemove = device;  // the driver goes with its device
            // Adapters (USB device, PCI function) that served only this device go as well.
            std::vector<std::string> emptied;
            for (auto& [path, shared] : adapters_) {
                // erase returns 1 only if this device path was a user, so adapters serving other
                // drives are never touched.
                if (shared.users.erase(deviceKey) && shared.users.empty()) emptied.push_back(path);
            }
            // Deepest first: a USB device lies below its PCI function.
            std::sort(emptied.begin(), emptied.end(),
                      [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
            for (const auto& path : emptied) {
                toRemove.push_back(adapters_[path].node);
                adapters_.erase(path);
            }
        }
    }
    // Innermost first, so that each terminate notification names the nodes of one removal.
    for (auto node : toRemove) tree_.removeNode(node);
}

// Names that are not partitions, or whose whole disk is not registered, are ignored. The disk
// media stops being a leaf. All partitions are read again, and those already present are skipped
// by addPartitionsLocked.
void LinuxRegistry::addPartition(std::string_view name) {
    std::vector<RegistryObject> added;
    {
        std::lock_guard lock(mutex_);
        auto partition = readBlockDevice(sysfs_, name);
        if (!partition || !partition->isPartition) return;
        auto it = disks_.find(partition->wholeDisk);
        if (it == disks_.end()) return;
        auto disk = readBlockDevice(sysfs_, partition->wholeDisk);
        if (!disk) return;
        tree_.setProperty(it->second.media, reg::kLeaf, Value(false));
        addPartitionsLocked(it->second, *disk, contentsOf(*disk), readPartitions(sysfs_, *disk), added);
    }
    tree_.announce(added);
}

// Every disk's partition map is searched. Only the partition node is removed, outside the lock.
void LinuxRegistry::removePartition(std::string_view name) {
    RegistryObject node = kNoObject;
    {
        std::lock_guard lock(mutex_);
        for (auto& [disk, nodes] : disks_) {
            if (auto p = nodes.partitions.find(std::string(name)); p != nodes.partitions.end()) {
                node = p->second;
                nodes.partitions.erase(p);
                break;
            }
        }
    }
    if (node != kNoObject) tree_.removeNode(node);
}

// Works in two locked phases. The first drops the scheme node and the partition map, then rewrites
// the media properties. The old nodes are then removed with the lock released, before any new
// scheme is built. The second phase looks the disk up again, since it may have been removed
// meanwhile, and rebuilds its partitions.
void LinuxRegistry::refreshDisk(std::string_view name) {
    std::vector<RegistryObject> gone;
    std::vector<RegistryObject> added;
    {
        std::lock_guard lock(mutex_);
        auto it = disks_.find(name);
        if (it == disks_.end()) return;
        auto disk = readBlockDevice(sysfs_, name);
        if (!disk) return;
        auto& nodes = it->second;
        // Partitions are read afresh: the table may have been rewritten from end to end.
        if (nodes.scheme != kNoObject) gone.push_back(nodes.scheme);
        nodes.scheme = kNoObject;
        nodes.partitions.clear();
        bool hasPartitions = !readPartitions(sysfs_, *disk).empty();
        const auto contents = contentsOf(*disk);
        // setProperty only overwrites keys that mediaProperties returns. A key it now leaves out,
        // such as Content, would otherwise keep its old value; the next step handles that.
        for (auto& [key, value] : mediaProperties(*disk, contents, hasPartitions)) {
            tree_.setProperty(nodes.media, key, value);
        }
        if (!mediaContent(*disk, contents, hasPartitions)) {
            // The content can no longer be told; an old value would mislead.
            tree_.setProperty(nodes.media, reg::kContent, Value());
        }
    }
    for (auto node : gone) tree_.removeNode(node);
    {
        std::lock_guard lock(mutex_);
        auto it = disks_.find(name);
        auto disk = readBlockDevice(sysfs_, name);
        if (it != disks_.end() && disk)
            addPartitionsLocked(it->second, *disk, contentsOf(*disk), readPartitions(sysfs_, *disk), added);
    }
    tree_.announce(added);
}

}  // namespace kelvane::platform::linux_
