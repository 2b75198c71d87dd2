#pragma once
// The user-visible volumes of one whole disk: every object below its media in the registry
// (partitions, APFS containers and their volumes, CoreStorage logical volumes) that has a BSD
// name and a Disk Arbitration description, less snapshots, nameless objects and the system's
// support volumes ("EFI", "Preboot", "Recovery", "VM", …), as volume records sorted by BSD name.

#include <string>
#include <string_view>

#include "foundation/value.h"
#include "platform/disk_arbitration.h"
#include "platform/registry.h"

namespace kelvane::agent {

// `enumerateVolumesDrive:`. An empty array when the name has no media object.
Array enumerateVolumes(platform::Registry& registry, platform::DiskArbitration& diskArbitration,
                       std::string_view wholeDiskBsd);

// The "volName" values of volume records in array order, joined with ", ".
std::string joinedVolumeNames(const Array& volumes);

// The last component of a volume's mount path ("/Volumes/Data" → "Data"); a "file://" URL
// is read as its path with percent escapes decoded.
std::string lastPathComponent(std::string_view pathOrFileUrl);

}  // namespace kelvane::agent
