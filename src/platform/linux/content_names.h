#pragma once
// Translation of libblkid's names into the media-content and volume vocabulary the drive code
// speaks ("GUID_partition_scheme", volume kind "msdos", …).

#include <string>
#include <string_view>

namespace kelvane::platform::linux_ {

// Content of a whole disk from its partition table type: "gpt" → "GUID_partition_scheme",
// "dos" → "FDisk_partition_scheme", "mac" → "Apple_partition_scheme", none → ""; any other
// table keeps libblkid's name.
std::string wholeDiskContent(std::string_view partitionTableType);

// Content of a partition from its table entry: the type GUID in capitals for GPT, a type name for
// the common MBR types ("DOS_FAT_32", "Linux", …), otherwise libblkid's text.
std::string partitionContent(std::string_view entryType);

// The volume kind of a file system: "vfat" → "msdos", "exfat" → "exfat", "hfsplus" → "hfs",
// "apfs" → "apfs"; any other keeps libblkid's name.
std::string volumeKind(std::string_view fileSystemType);

// A readable description of the file system ("MS-DOS (FAT32)", "ext4", …).
std::string volumeTypeName(std::string_view fileSystemType, std::string_view version);

}  // namespace kelvane::platform::linux_
