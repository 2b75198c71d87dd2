/*
 * Maps libblkid's partition-table, partition-entry and file-system type strings to the drive
 * code's content and volume names. Each function is a lookup with no shared state, and any string
 * it does not recognise is returned unchanged.
 */
#include "platform/linux/content_names.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kelvane::platform::linux_ {

std::string wholeDiskContent(std::string_view partitionTableType) {
    if (partitionTableType == "gpt") return "GUID_partition_scheme";
    if (partitionTableType == "dos") return "FDisk_partition_scheme";
    if (partitionTableType == "mac") return "Apple_partition_scheme";
    // An empty table type falls through here and gives "", which is the "none" case.
    return std::string(partitionTableType);
}

std::string partitionContent(std::string_view entryType) {
    std::string text(entryType);
    // A 36-character text with a dash at index 8 is taken as a GUID. Only letters change, to
    // capitals; digits and dashes stay, so lower-case libblkid output compares equal to
    // capitalised GUIDs.
    if (text.size() == 36 && text[8] == '-') {  // a GPT type GUID
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }
    // Lookup is an exact string match against lower-case hex with no leading zeros: "0xB" or
    // "0x0b" finds nothing and is returned as given.
    static const std::map<std::string, std::string, std::less<>> mbrTypes{
        {"0x1", "DOS_FAT_12"},   {"0x4", "DOS_FAT_16_S"}, {"0x5", "DOS_Extended"},    {"0x6", "DOS_FAT_16"},
        {"0x7", "Windows_NTFS"}, {"0xb", "DOS_FAT_32"},   {"0xc", "DOS_FAT_32"},      {"0xe", "DOS_FAT_16"},
        {"0xf", "DOS_Extended"}, {"0x82", "Linux_Swap"},  {"0x83", "Linux"},          {"0x8e", "Linux_LVM"},
        {"0xa5", "FreeBSD"},     {"0xaf", "Apple_HFS"},   {"0xee", "EFI_Protective"}, {"0xef", "EFI"},
        {"0xfd", "Linux_RAID"},
    };
    auto it = mbrTypes.find(text);
    return it == mbrTypes.end() ? text : it->second;
}

std::string volumeKind(std::string_view fileSystemType) {
    if (fileSystemType == "vfat") return "msdos";
    if (fileSystemType == "hfsplus") return "hfs";
    return std::string(fileSystemType);  // exfat, apfs and the rest keep their names
}

std::string volumeTypeName(std::string_view fileSystemType, std::string_view version) {
    // A version such as "FAT32" gives "MS-DOS (FAT32)"; an empty version gives plain "MS-DOS".
    if (fileSystemType == "vfat") return version.empty() ? "MS-DOS" : "MS-DOS (" + std::string(version) + ")";
    if (fileSystemType == "exfat") return "ExFAT";
    if (fileSystemType == "ntfs") return "Windows NT File System (NTFS)";
    if (fileSystemType == "hfsplus") return "Mac OS Extended";
    if (fileSystemType == "apfs") return "APFS";
    return std::string(fileSystemType);
}

}  // namespace kelvane::platform::linux_
