#include "platform/linux/block_device.h"

#include <algorithm>
#include <system_error>

#include "foundation/text/regex.h"

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

namespace {

bool parseDevNumber(std::string_view text, unsigned& major, unsigned& minor) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    try {
        major = static_cast<unsigned>(std::stoul(std::string(text.substr(0, colon))));
        minor = static_cast<unsigned>(std::stoul(std::string(text.substr(colon + 1))));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

std::optional<BlockDevice> readBlockDevice(const Sysfs& sysfs, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    auto entry = sysfs.blockEntry(name);
    auto resolved = sysfs.resolve(entry);
    if (resolved.empty()) return std::nullopt;

    BlockDevice device;
    device.name = std::string(name);
    device.sysPath = resolved;
    device.isPartition = fs::exists(resolved / "partition");
    device.wholeDisk = device.isPartition ? resolved.parent_path().filename().string() : device.name;
    // The kernel counts size in 512-byte sectors whatever the logical block size.
    device.sizeBytes = sysfs.number(resolved / "size").value_or(0) * 512;
    if (auto dev = sysfs.text(resolved / "dev")) parseDevNumber(*dev, device.major, device.minor);

    // Queue limits, flags and the sequence number belong to the whole disk.
    auto disk = device.isPartition ? resolved.parent_path() : resolved;
    device.logicalBlockSize = sysfs.number(disk / "queue" / "logical_block_size").value_or(512);
    device.physicalBlockSize =
        sysfs.number(disk / "queue" / "physical_block_size").value_or(device.logicalBlockSize);
    device.removable = sysfs.number(disk / "removable").value_or(0) != 0;
    device.rotational = sysfs.number(disk / "queue" / "rotational").value_or(1) != 0;
    device.hidden = sysfs.number(disk / "hidden").value_or(0) != 0;
    device.readOnly = sysfs.number(resolved / "ro").value_or(0) != 0;
    if (auto seq = sysfs.number(disk / "diskseq")) device.diskseq = static_cast<std::int64_t>(*seq);
    if (device.isPartition) {
        if (auto n = sysfs.number(resolved / "partition"))
            device.partitionNumber = static_cast<std::uint32_t>(*n);
        device.partitionName = sysfs.ueventValue(resolved, "PARTNAME").value_or("");
    }
    return device;
}

std::vector<BlockDevice> readPartitions(const Sysfs& sysfs, const BlockDevice& disk) {
    std::vector<BlockDevice> partitions;
    if (disk.isPartition) return partitions;
    std::error_code ec;
    for (fs::directory_iterator it(disk.sysPath, ec), end; !ec && it != end; it.increment(ec)) {
        if (!fs::exists(it->path() / "partition")) continue;
        if (auto part = readBlockDevice(sysfs, it->path().filename().string())) {
            partitions.push_back(std::move(*part));
        }
    }
    std::sort(partitions.begin(), partitions.end(), [](const BlockDevice& a, const BlockDevice& b) {
        return a.partitionNumber.value_or(0) < b.partitionNumber.value_or(0);
    });
    return partitions;
}

std::string wholeDiskName(const Sysfs& sysfs, std::string_view name) {
    // NVMe multipath: the kernel runs requests on hidden per-controller paths ("nvme0c1n1") of
    // the namespace device that users see ("nvme0n1"), and names the path in its messages.
    static const text::Regex controllerPath("^(nvme[0-9]+)c[0-9]+(n[0-9]+.*)$");
    if (auto path = controllerPath.firstMatch(name)) {
        return wholeDiskName(sysfs, path->group(1).value_or("") + path->group(2).value_or(""));
    }
    if (auto device = readBlockDevice(sysfs, name)) return device->wholeDisk;
    // Not present (any more): apply the kernel's naming. Disks named by letters (sda, vdb, xvda)
    // number their partitions directly (sda1); disks whose name ends in a digit (nvme0n1,
    // mmcblk0, loop0, md0) put a "p" before the partition number (nvme0n1p2).
    static const text::Regex lettered("^((?:sd|hd|vd|xvd)[a-z]+)[0-9]+$");
    static const text::Regex numbered("^(.*[0-9])p[0-9]+$");
    for (const auto* rule : {&lettered, &numbered}) {
        if (auto match = rule->firstMatch(name)) return match->group(1).value_or(std::string(name));
    }
    return std::string(name);
}

}  // namespace kelvane::platform::linux_
