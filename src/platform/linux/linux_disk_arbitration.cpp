/*
 * Builds the description dictionary for one block device name. It reads the device from sysfs and,
 * for a partition, also its whole disk, which supplies the drive facts. The optional contents
 * probe supplies file system facts, and the mount table supplies the mount point. Media and device
 * keys are always set; content, vendor and volume keys are added only when their facts exist.
 */
#include "platform/linux/linux_disk_arbitration.h"

#include "platform/linux/block_device.h"
#include "platform/linux/content_names.h"
#include "platform/linux/drive_device.h"
#include "platform/linux/media_facts.h"
#include "platform/linux/mountinfo.h"
#include "platform/registry_keys.h"

namespace kelvane::platform::linux_ {

LinuxDiskArbitration::LinuxDiskArbitration(LinuxDiskArbitrationOptions options)
    : options_(std::move(options)), sysfs_(options_.sysfsRoot) {}

std::optional<Dictionary> LinuxDiskArbitration::copyDescription(std::string_view bsdName) {
    auto device = readBlockDevice(sysfs_, bsdName);
    // A device of size zero gets no description, just like an unknown name.
    if (!device || device->sizeBytes == 0) return std::nullopt;
    // Drive facts come from the whole disk, even when a partition is asked for.
    auto disk = device->isPartition ? readBlockDevice(sysfs_, device->wholeDisk) : device;
    if (!disk) return std::nullopt;
    auto drive = readDriveDevice(sysfs_, *disk);
    auto contents = options_.contents ? options_.contents->probe(*device) : std::nullopt;
    // Partitions are looked up only for a whole disk; a partition never counts as having any.
    bool hasPartitions = !device->isPartition && !readPartitions(sysfs_, *device).empty();

    Dictionary description{
        {da::kMediaBSDName, Value(device->name)},
        {da::kMediaWhole, Value(!device->isPartition)},
        {da::kMediaSize, Value::u64(device->sizeBytes)},
        {da::kMediaBlockSize, Value::u64(device->logicalBlockSize)},
        {da::kMediaName, Value(mediaName(*device, &drive))},
        {da::kMediaRemovable, Value(device->removable)},
        {da::kMediaWritable, Value(!device->readOnly)},
        {da::kDeviceInternal, Value(drive.internal)},
        {da::kDeviceProtocol, Value(drive.interconnect)},
        {da::kDeviceModel, Value(drive.model)},
    };
    if (auto content = mediaContent(*device, contents, hasPartitions))
        description[da::kMediaContent] = Value(*content);
    // A vendor is given only for a whole disk on a non-virtual drive, and only when it is not
    // empty.
    if (!device->isPartition && drive.transport != Transport::Virtual && !drive.vendor.empty()) {
        description[da::kDeviceVendor] = Value(drive.vendor);
    }

    // A volume: a file system the probe recognised (not a RAID member, an encrypted container…).
    if (contents && !contents->fileSystemType.empty() &&
        (contents->usage.empty() || contents->usage == "filesystem")) {
        description[da::kVolumeKind] = Value(volumeKind(contents->fileSystemType));
        description[da::kVolumeType] =
            Value(volumeTypeName(contents->fileSystemType, contents->fileSystemVersion));
        description[da::kVolumeMountable] = Value(true);
        if (!contents->fileSystemLabel.empty())
            description[da::kVolumeName] = Value(contents->fileSystemLabel);
        if (!contents->fileSystemUuid.empty()) description[da::kVolumeUUID] = Value(contents->fileSystemUuid);
        // The mount table is read only for volumes and searched by major and minor numbers,
        // whatever device name the mount used.
        auto mounts = readMountInfo(options_.mountInfo);
        if (auto it = mounts.find({device->major, device->minor}); it != mounts.end()) {
            description[da::kVolumePath] = Value(it->second);
        }
    }
    return description;
}

}  // namespace kelvane::platform::linux_
