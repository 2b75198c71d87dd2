#pragma once
// What sysfs tells about one disk or partition by itself: size, geometry, flags, numbers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/sysfs.h"

namespace kelvane::platform::linux_ {

struct BlockDevice {
    std::string name;  // kernel name: sda, sda1, nvme0n1, nvme0n1p2
    bool isPartition = false;
    std::string wholeDisk;  // the disk's own name for a disk, its disk's name for a partition
    std::optional<std::uint32_t> partitionNumber;
    std::string partitionName;  // the partition table's name for it (GPT), when the kernel knows one
    std::uint64_t sizeBytes = 0;
    std::uint64_t logicalBlockSize = 512;
    std::uint64_t physicalBlockSize = 512;
    bool removable = false;  // removable medium (card readers, optical drives)
    bool readOnly = false;
    bool rotational = true;
    bool hidden = false;  // paths of a multipath device the kernel hides
    std::optional<std::int64_t> diskseq;
    unsigned major = 0;
    unsigned minor = 0;
    std::filesystem::path sysPath;  // the resolved /sys/devices/… folder of the disk or partition
};

// Reads the disk or partition NAME; nullopt when sysfs has no such block device.
std::optional<BlockDevice> readBlockDevice(const Sysfs& sysfs, std::string_view name);

// The partitions of a whole disk, in partition-number order.
std::vector<BlockDevice> readPartitions(const Sysfs& sysfs, const BlockDevice& disk);

// The whole-disk name for a kernel block name: from sysfs when the device exists, otherwise by the
// kernel's naming rules (sda1 → sda, nvme0n1p2 → nvme0n1, mmcblk0p1 → mmcblk0).
std::string wholeDiskName(const Sysfs& sysfs, std::string_view name);

}  // namespace kelvane::platform::linux_
