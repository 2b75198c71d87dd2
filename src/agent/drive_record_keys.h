#pragma once
// The keys of a drive record and of its volume records. The main application, the widget and
// the history writer look these exact strings up, irregular spelling included ("IsThunderbolt",
// "Drive blkSize", "nvmeRev").

#include <string_view>

namespace kelvane::agent::record {

inline constexpr std::string_view kDriveBSD = "Drive BSD";
inline constexpr std::string_view kDriveModel = "Drive Model";
inline constexpr std::string_view kDriveSN = "Drive SN";
inline constexpr std::string_view kDriveVendor = "Drive Vendor";
inline constexpr std::string_view kDriveFirmware = "Drive Firmware";
inline constexpr std::string_view kNvmeRev = "nvmeRev";
inline constexpr std::string_view kUuid = "uuid";
inline constexpr std::string_view kDriveScheme = "Drive Scheme";
inline constexpr std::string_view kDriveType = "Drive Type";
inline constexpr std::string_view kDriveRPM = "Drive RPM";
inline constexpr std::string_view kDriveCapacity = "Drive Capacity";
inline constexpr std::string_view kDriveBlkSize = "Drive blkSize";
inline constexpr std::string_view kDriveConnection = "Drive Connection";
inline constexpr std::string_view kDriveLocation = "Drive Location";
inline constexpr std::string_view kDriveBay = "Drive Bay";
inline constexpr std::string_view kDriveVolumes = "Drive Volumes";
inline constexpr std::string_view kDriveVolNames = "Drive volNames";
inline constexpr std::string_view kIsNVMe = "isNVMe";
inline constexpr std::string_view kIsSATA = "isSATA";
inline constexpr std::string_view kIsSMART = "isSMART";
inline constexpr std::string_view kIsInternal = "isInternal";
inline constexpr std::string_view kIsThunderbolt = "IsThunderbolt";
inline constexpr std::string_view kVsaDict = "vsaDict";
inline constexpr std::string_view kDriveLifeRemaining = "Drive LifeRemaining";
inline constexpr std::string_view kTimestamp = "timestamp";
// The wear trend from the drive's history (absent without enough of it): life points lost per
// 30 days (double), and the local date ("yyyy-MM-dd") its life is forecast to reach the alert
// threshold.
inline constexpr std::string_view kDriveWearRate = "Drive WearRate";
inline constexpr std::string_view kDriveLifeForecast = "Drive LifeForecast";
// "standby" in the record of a disk that was left asleep in the last pass (absent otherwise).
inline constexpr std::string_view kDrivePowerState = "Drive PowerState";

}  // namespace kelvane::agent::record

namespace kelvane::agent::volume {

inline constexpr std::string_view kVolBSD = "volBSD";
inline constexpr std::string_view kVolName = "volName";
inline constexpr std::string_view kVolType = "volType";
inline constexpr std::string_view kVolKind = "volKind";
inline constexpr std::string_view kContent = "content";

}  // namespace kelvane::agent::volume

namespace kelvane::agent::attribute {

// The fields of a "vsaDict" entry that the agent itself reads.
inline constexpr std::string_view kAttributeName = "attributeName";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kThreshold = "threshold";

}  // namespace kelvane::agent::attribute
