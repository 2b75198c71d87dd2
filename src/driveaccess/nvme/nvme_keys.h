/*
 * Holds the key texts the NVMe decoders write, grouped by the structure each value comes from. The
 * decoders pass these constants to put instead of literals, so changing a text here changes the
 * stored key everywhere at once. Lookups that use the old text would then find nothing. Two
 * constants share the text "readOnly", but they never meet in one dictionary: kReadOnly goes into
 * the top-level health keys, and kSlotReadOnly only into each firmware slot's own dictionary.
 */
#pragma once
// The keys of the NVMe health dictionary: exact, case-sensitive strings that the
// drive record, the history and the main application look up. Spelled here once.

#include <string_view>

#include "platform/registry_keys.h"

namespace kelvane::driveaccess::nvme_keys {

// Registry properties of the controller's block storage device.
inline constexpr std::string_view kNvmeSmartCapable = platform::reg::kNVMeSMARTCapable;
// These two are literal texts with spaces. The other registry names are taken from platform::reg,
// so they always match the names used there.
inline constexpr std::string_view kLogicalBlockSize = "Logical Block Size";
inline constexpr std::string_view kPhysicalBlockSize = "Physical Block Size";
inline constexpr std::string_view kDeviceCharacteristics = platform::reg::kDeviceCharacteristics;
inline constexpr std::string_view kProtocolCharacteristics = platform::reg::kProtocolCharacteristics;

// Identify Controller data.
inline constexpr std::string_view kVid = "vid";
// Identify keys are the structure's field abbreviations in lower case, all written by
// addIdentifyKeys.
inline constexpr std::string_view kSsvid = "ssvid";
inline constexpr std::string_view kSn = "sn";
inline constexpr std::string_view kMn = "mn";
inline constexpr std::string_view kFr = "fr";
inline constexpr std::string_view kRab = "rab";
inline constexpr std::string_view kOui = "oui";
inline constexpr std::string_view kCmic = "cmic";
inline constexpr std::string_view kMdts = "mdts";
inline constexpr std::string_view kCtlid = "ctlid";
inline constexpr std::string_view kOacs = "oacs";
inline constexpr std::string_view kFrmw = "frmw";
inline constexpr std::string_view kLpa = "lpa";
inline constexpr std::string_view kElpe = "elpe";
inline constexpr std::string_view kNpss = "npss";
inline constexpr std::string_view kNn = "nn";
inline constexpr std::string_view kOncs = "oncs";
// This is the one key in the group that is not an identify field: it is built from the version and
// revision passed to addIdentifyKeys.
inline constexpr std::string_view kNvmeIFRev = "nvmeIFRev";

// SMART / Health Information log.
inline constexpr std::string_view kCriticalWarning = "criticalWarning";
// lowSpare, overTemp, lowReliability, readOnly and failedVMBkup correspond to critical-warning
// bits 0 to 4, in that order.
inline constexpr std::string_view kLowSpare = "lowSpare";
inline constexpr std::string_view kOverTemp = "overTemp";
inline constexpr std::string_view kLowReliability = "lowReliability";
inline constexpr std::string_view kReadOnly = "readOnly";
inline constexpr std::string_view kFailedVMBkup = "failedVMBkup";
inline constexpr std::string_view kAttributeHealth = "attributeHealth";
inline constexpr std::string_view kAvailableSpare = "availableSpare";
inline constexpr std::string_view kSpareThreshold = "spareThreshold";
inline constexpr std::string_view kPercentUsed = "percentUsed";
inline constexpr std::string_view kPercentRemaining = "percentRemaining";
// Holds kelvin as stored in the log; the Celsius reading goes under temp_oC.
inline constexpr std::string_view kTemperature = "temperature";
inline constexpr std::string_view kDataUnitsReadLo = "dataUnitsReadLo";
inline constexpr std::string_view kDataUnitsReadHi = "dataUnitsReadHi";
// These keys say "Write", while the NvmeHealth member says "Written". Lookups match this exact
// text.
inline constexpr std::string_view kDataUnitsWriteLo = "dataUnitsWriteLo";
inline constexpr std::string_view kDataUnitsWriteHi = "dataUnitsWriteHi";
inline constexpr std::string_view kHostReadsLo = "hostReadsLo";
inline constexpr std::string_view kHostReadsHi = "hostReadsHi";
inline constexpr std::string_view kHostWritesLo = "hostWritesLo";
inline constexpr std::string_view kHostWritesHi = "hostWritesHi";
inline constexpr std::string_view kControllerBusyLo = "controllerBusyLo";
inline constexpr std::string_view kControllerBusyHi = "controllerBusyHi";
inline constexpr std::string_view kPowerCyclesLo = "powerCyclesLo";
inline constexpr std::string_view kPowerCyclesHi = "powerCyclesHi";
inline constexpr std::string_view kPowerOnHoursLo = "powerOnHoursLo";
inline constexpr std::string_view kPowerOnHoursHi = "powerOnHoursHi";
inline constexpr std::string_view kUnsafeShutdownsLo = "unsafeShutdownsLo";
inline constexpr std::string_view kUnsafeShutdownsHi = "unsafeShutdownsHi";
inline constexpr std::string_view kMediaErrorsLo = "mediaErrorsLo";
inline constexpr std::string_view kMediaErrorsHi = "mediaErrorsHi";
inline constexpr std::string_view kLifetimeErrorsLo = "lifetimeErrorsLo";
inline constexpr std::string_view kLifetimeErrorsHi = "lifetimeErrorsHi";
// The byte totals are derived from the low halves of the data-unit counters and do not come from
// any log field of their own.
inline constexpr std::string_view kTotalBytesRead = "totalBytesRead";
inline constexpr std::string_view kTotalBytesWritten = "totalBytesWritten";
inline constexpr std::string_view kTempOC = "temp_oC";

// Power state descriptors.
inline constexpr std::string_view kPowerStates = "powerStates";
// Keys inside each element of the powerStates array, one dictionary per state.
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kMp = "mp";
inline constexpr std::string_view kMps = "mps";
inline constexpr std::string_view kNops = "nops";
inline constexpr std::string_view kEnlat = "enlat";
inline constexpr std::string_view kExlat = "exlat";
inline constexpr std::string_view kRrt = "rrt";
inline constexpr std::string_view kRrl = "rrl";
inline constexpr std::string_view kRwt = "rwt";
inline constexpr std::string_view kRwl = "rwl";

// Firmware slots.
inline constexpr std::string_view kFirmwareSlots = "firmwareSlots";
// activeFirmwareSlot, nextFirmwareSlot and firmwareSlotCount sit in the caller's dictionary. slot,
// active, readOnly and firmwareRevision sit in each element of firmwareSlots.
inline constexpr std::string_view kActiveFirmwareSlot = "activeFirmwareSlot";
inline constexpr std::string_view kNextFirmwareSlot = "nextFirmwareSlot";
inline constexpr std::string_view kFirmwareSlotCount = "firmwareSlotCount";
inline constexpr std::string_view kSlot = "slot";
inline constexpr std::string_view kActive = "active";
inline constexpr std::string_view kSlotReadOnly = "readOnly";  // same text as the health-log key
inline constexpr std::string_view kFirmwareRevision = "firmwareRevision";

// Error Information log.
inline constexpr std::string_view kErrorLog = "errorLog";
// Keys of each errorLog element; there is one element per entry whose error count is not 0.
inline constexpr std::string_view kErrorCount = "errorCount";
inline constexpr std::string_view kSqid = "sqid";
inline constexpr std::string_view kCmdid = "cmdid";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kPel = "pel";
inline constexpr std::string_view kLba = "lba";
inline constexpr std::string_view kNsid = "nsid";
inline constexpr std::string_view kVsia = "vsia";

// The attribute table, in the shape of the ATA "vsaDict" rows.
inline constexpr std::string_view kVsaDict = "vsaDict";
// The row key "ID" is upper case, unlike the other row keys, so readers must match it exactly.
inline constexpr std::string_view kRowId = "ID";
inline constexpr std::string_view kRowAttributeName = "attributeName";
inline constexpr std::string_view kRowValue = "value";
inline constexpr std::string_view kRowThreshold = "threshold";
inline constexpr std::string_view kRowRaw = "raw";
// raw and rawValue are two distinct keys, not two spellings of one.
inline constexpr std::string_view kRowRawValue = "rawValue";
inline constexpr std::string_view kRowFmt = "fmt";

}  // namespace kelvane::driveaccess::nvme_keys
