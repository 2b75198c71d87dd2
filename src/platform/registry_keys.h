#pragma once
// The names the drive code looks up in the registry and in Disk Arbitration descriptions, each
// spelled once (as character arrays, so they serve as std::string and std::string_view alike). Both worlds
// publish them and the core reads them, so a typo here is a drive that is never found; keep them exact and
// case-sensitive.

namespace kelvane::platform::reg {

// Registry properties of a media object (a disk or a partition).
inline constexpr char kBSDName[] = "BSD Name";
inline constexpr char kWhole[] = "Whole";
inline constexpr char kContent[] = "Content";
inline constexpr char kSize[] = "Size";
inline constexpr char kRemovable[] = "Removable";
inline constexpr char kLeaf[] = "Leaf";

// Registry properties of the device above the media.
inline constexpr char kSMARTCapable[] = "SMART Capable";
inline constexpr char kNVMeSMARTCapable[] = "NVMe SMART Capable";
inline constexpr char kSerialNumber[] = "Serial Number";
inline constexpr char kDeviceCharacteristics[] = "Device Characteristics";
inline constexpr char kProtocolCharacteristics[] = "Protocol Characteristics";
inline constexpr char kPhysicalInterconnect[] = "Physical Interconnect";
inline constexpr char kPhysicalInterconnectLocation[] = "Physical Interconnect Location";

}  // namespace kelvane::platform::reg

namespace kelvane::platform::da {

// Disk Arbitration description keys.
inline constexpr char kMediaWhole[] = "DAMediaWhole";
inline constexpr char kMediaContent[] = "DAMediaContent";
inline constexpr char kMediaBSDName[] = "DAMediaBSDName";
inline constexpr char kMediaSize[] = "DAMediaSize";
inline constexpr char kMediaName[] = "DAMediaName";
inline constexpr char kMediaBlockSize[] = "DAMediaBlockSize";
inline constexpr char kMediaWritable[] = "DAMediaWritable";
inline constexpr char kMediaRemovable[] = "DAMediaRemovable";
inline constexpr char kVolumeName[] = "DAVolumeName";
inline constexpr char kVolumePath[] = "DAVolumePath";
inline constexpr char kVolumeKind[] = "DAVolumeKind";
inline constexpr char kVolumeType[] = "DAVolumeType";
inline constexpr char kVolumeUUID[] = "DAVolumeUUID";
inline constexpr char kVolumeMountable[] = "DAVolumeMountable";
inline constexpr char kDeviceProtocol[] = "DADeviceProtocol";
inline constexpr char kDeviceInternal[] = "DADeviceInternal";
inline constexpr char kDeviceVendor[] = "DADeviceVendor";
inline constexpr char kDeviceModel[] = "DADeviceModel";

}  // namespace kelvane::platform::da
