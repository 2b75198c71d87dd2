#pragma once
// Facts about a disk or partition that the registry and the disk descriptions both publish, so
// that the two always agree.

#include <optional>
#include <string>

#include "foundation/value.h"
#include "platform/linux/block_contents.h"
#include "platform/linux/block_device.h"
#include "platform/linux/drive_device.h"

namespace kelvane::platform::linux_ {

// The media name: "<model> Media" for a whole disk (the kernel name when the model is unknown),
// the partition table's name for a partition (empty when it has none).
std::string mediaName(const BlockDevice& device, const DriveDevice* drive);

// The media content: the partition scheme of a disk, the partition type of a partition. nullopt
// when it cannot be known: a disk with partitions whose table nobody could read.
std::optional<std::string> mediaContent(const BlockDevice& device,
                                        const std::optional<BlockContents>& contents, bool hasPartitions);

// "Device Characteristics": {"Medium Type", "Rotation Rate" where known}.
Dictionary deviceCharacteristics(const DriveDevice& drive);
// "Protocol Characteristics": {"Physical Interconnect", "Physical Interconnect Location"}.
Dictionary protocolCharacteristics(const DriveDevice& drive);

// GPT identifiers are shown in capitals, as the rest of the system prints them.
std::string uuidText(std::string_view uuid);

}  // namespace kelvane::platform::linux_
