#pragma once
// What a disk or partition holds: its partition table, its entry in its disk's table, its file
// system. Known from udev's database when udevd runs (no device access needed), otherwise from
// probing the device with libblkid (needs read access; never writes).

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/block_device.h"

namespace kelvane::platform::linux_ {

// Values in libblkid's vocabulary ("gpt", "dos", "vfat", …); empty when absent.
struct BlockContents {
    std::string partitionTableType;  // of a disk: "gpt", "dos", "mac", "atari", …
    std::string partitionTableUuid;
    std::string partitionEntryType;  // of a partition: a GPT type GUID, or an MBR type such as "0x83"
    std::string partitionEntryUuid;
    std::string partitionEntryName;
    std::string fileSystemType;  // "vfat", "ext4", "exfat", "hfsplus", "apfs", "ntfs", …
    std::string fileSystemVersion;
    std::string fileSystemLabel;
    std::string fileSystemUuid;
    std::string usage;   // "filesystem", "raid", "crypto", "other"
    std::string idPath;  // udev's by-path name, when udev knows it
};

class ContentsProbe {
  public:
    virtual ~ContentsProbe() = default;
    // nullopt when nothing could be learned (no udev record, device unreadable).
    virtual std::optional<BlockContents> probe(const BlockDevice& device) = 0;
};

// udev's database (/run/udev/data), through libudev. Learns nothing when udevd does not run.
std::unique_ptr<ContentsProbe> makeUdevContentsProbe();
// libblkid on devRoot/NAME, opened read-only.
std::unique_ptr<ContentsProbe> makeBlkidContentsProbe(std::string devRoot = "/dev");
// The first probe that learns something wins.
std::unique_ptr<ContentsProbe> makeLayeredContentsProbe(std::unique_ptr<ContentsProbe> first,
                                                        std::unique_ptr<ContentsProbe> second);
// udev first, then libblkid: what the system uses.
std::unique_ptr<ContentsProbe> makeSystemContentsProbe(std::string devRoot = "/dev");

}  // namespace kelvane::platform::linux_
