#include "platform/linux/linux_disk_arbitration.h"

#include "platform/linux/block_device.h"
#include "platform/linux/content_names.h"
#include "platform/linux/drive_device.h"
#include "platform/linux/media_facts.h"
#include "platform/linux/mountinfo.h"

namespace kelvane::platform::linux_ {

LinuxDiskArbitration::LinuxDiskArbitration(LinuxDiskArbitrationOptions options)
    : options_(std::move(options)), sysfs_(options_.sysfsRoot) {}

std::optional<Dictionary> LinuxDiskArbitration::copyDescription(std::string_view bsdName) {
    auto device = readBlockDevice(sysfs_, bsdName);
    if (!device || device->sizeBytes == 0) return std::nullopt;
    auto disk = device->isPartition ? readBlockDevice(sysfs_, device->wholeDisk) : device;
    if (!disk) return std::nullopt;
    auto drive = describeDrive(sysfs_, *disk);
    auto contents = options_.contents ? options_.contents->probe(*device) : std::nullopt;
    bool hasPartitions = !device->isPartition && !readPartitions(sysfs_, *device).empty();

    Dictionary description{
        {"DAMediaBSDName", Value(device->name)},
        {"DAMediaWhole", Value(!device->isPartition)},
        {"DAMediaSize", Value::u64(device->sizeBytes)},
        {"DAMediaBlockSize", Value::u64(device->logicalBlockSize)},
        {"DAMediaName", Value(mediaName(*device, &drive))},
        {"DAMediaRemovable", Value(device->removable)},
        {"DAMediaWritable", Value(!device->readOnly)},
        {"DADeviceInternal", Value(drive.internal)},
        {"DADeviceProtocol", Value(drive.interconnect)},
        {"DADeviceModel", Value(drive.model)},
    };
    if (auto content = mediaContent(*device, contents, hasPartitions))
        description["DAMediaContent"] = Value(*content);
    if (!device->isPartition && drive.transport != Transport::Virtual && !drive.vendor.empty()) {
        description["DADeviceVendor"] = Value(drive.vendor);
    }

    // A volume: a file system the probe recognised (not a RAID member, an encrypted container…).
    if (contents && !contents->fileSystemType.empty() &&
        (contents->usage.empty() || contents->usage == "filesystem")) {
        description["DAVolumeKind"] = Value(volumeKind(contents->fileSystemType));
        description["DAVolumeType"] =
            Value(volumeTypeName(contents->fileSystemType, contents->fileSystemVersion));
        description["DAVolumeMountable"] = Value(true);
        if (!contents->fileSystemLabel.empty())
            description["DAVolumeName"] = Value(contents->fileSystemLabel);
        if (!contents->fileSystemUuid.empty()) description["DAVolumeUUID"] = Value(contents->fileSystemUuid);
        auto mounts = readMountInfo(options_.mountInfo);
        if (auto it = mounts.find({device->major, device->minor}); it != mounts.end()) {
            description["DAVolumePath"] = Value(it->second);
        }
    }
    return description;
}

}  // namespace kelvane::platform::linux_
