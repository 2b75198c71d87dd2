/*
 * Each function turns a block device, its drive and what was read of its contents into one
 * published fact: a name, a content string or a small dictionary. Nothing here reads the system
 * itself.
 */
#include "platform/linux/media_facts.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/content_names.h"
#include "platform/registry_keys.h"

namespace kelvane::platform::linux_ {

std::string mediaName(const BlockDevice& device, const DriveDevice* drive) {
    // A partition takes its own name even when that is empty. Only a whole disk falls back from
    // the model (model "Foo SSD" gives "Foo SSD Media") to the kernel name.
    if (device.isPartition) return device.partitionName;
    if (drive && !drive->model.empty()) return drive->model + " Media";
    return device.name;
}

std::optional<std::string> mediaContent(const BlockDevice& device,
                                        const std::optional<BlockContents>& contents, bool hasPartitions) {
    if (device.isPartition) {
        if (!contents) return std::nullopt;
        return partitionContent(contents->partitionEntryType);
    }
    // A readable whole disk always yields a value, whatever its table type.
    if (contents) return wholeDiskContent(contents->partitionTableType);
    // Nobody could read the disk: without partitions it holds no table the kernel understands.
    if (!hasPartitions) return std::string();
    return std::nullopt;
}

Dictionary deviceCharacteristics(const DriveDevice& drive) {
    Dictionary characteristics;
    characteristics["Medium Type"] = Value(drive.solidState ? "Solid State" : "Rotational");
    // A rate of 0 or 1 is left out; only a rate above 1 is published.
    if (drive.rotationRate && *drive.rotationRate > 1)
        characteristics["Rotation Rate"] = Value::u32(*drive.rotationRate);
    return characteristics;
}

Dictionary protocolCharacteristics(const DriveDevice& drive) {
    Dictionary characteristics;
    characteristics[reg::kPhysicalInterconnect] = Value(drive.interconnect);
    std::string location = drive.internal ? "Internal" : "External";
    // A virtual interconnect overrides the internal flag, so such a drive is "Virtual" either way.
    if (drive.interconnect == interconnectName(Transport::Virtual)) location = "Virtual";
    characteristics[reg::kPhysicalInterconnectLocation] = Value(location);
    return characteristics;
}

std::string uuidText(std::string_view uuid) {
    std::string text(uuid);
    // Each byte goes through unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace kelvane::platform::linux_
