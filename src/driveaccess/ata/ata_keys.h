/*
 * Declares only constants: each key is an inline constexpr std::string_view over a literal, so
 * every file that includes this header shares one spelling and needs no storage set up at run
 * time. The constants fall into groups by where the key appears: the top-level result, IDENTIFY
 * data, attribute results and single attribute records, drive-database entries, capabilities, the
 * self-test log and a running test, and the log directory and summary error log. Several keys in
 * different groups have the same or nearly the same characters.
 */
#pragma once
// The keys of the ATA SMART data dictionary. Their exact characters are part
// of the interface: the main application, the widget and the history file look them up.
// Every key is spelled here once and nowhere else.

#include <string_view>

namespace kelvane::driveaccess::keys {

// Set by the top-level read itself.
inline constexpr std::string_view kDrvStatus = "drvStatus";
inline constexpr std::string_view kHealth = "health";

// IDENTIFY.
inline constexpr std::string_view kAtaVersion = "ataVersion";
// Keys with spaces and capitals must match character for character, because string_view comparison
// is exact and case-sensitive.
inline constexpr std::string_view kDeviceModel = "Device Model";
inline constexpr std::string_view kSerialNumber = "Serial Number";
inline constexpr std::string_view kFirmwareVersion = "Firmware Version";
inline constexpr std::string_view kDriveType = "Drive Type";
inline constexpr std::string_view kTransportType = "Transport Type";
// These keys use camelCase with no spaces, unlike the spaced keys just above them in the same
// group.
inline constexpr std::string_view kLogicalSectorOffset = "logicalSectorOffset";
inline constexpr std::string_view kLogicalSectorSize = "logicalSectorSize";
inline constexpr std::string_view kPhysicalSectorSize = "physicalSectorSize";
inline constexpr std::string_view kSectorSizeStr = "sectorSizeStr";
inline constexpr std::string_view kSectors = "sectors";
// The key is all capitals, "WWN", and a lower-case spelling would not find it.
inline constexpr std::string_view kWWN = "WWN";
// The SCT keys share the "SCT " prefix, but each is a whole key of its own, and none matches
// another.
inline constexpr std::string_view kSCTStatus = "SCT Status";
inline constexpr std::string_view kSCTErrorRecoveryControl = "SCT Error Recovery Control";
inline constexpr std::string_view kSCTFeatureControl = "SCT Feature Control";
inline constexpr std::string_view kSCTDataTable = "SCT Data Table";
inline constexpr std::string_view kGeneralPurposeLogging = "General Purpose Logging";
inline constexpr std::string_view kErrorLogging = "Error Logging";

// Attributes: the result dictionary.
inline constexpr std::string_view kModelFamily = "Model Family";
inline constexpr std::string_view kAttributesDataStructureRev = "attributesDataStructureRev";
inline constexpr std::string_view kIsHDD = "isHDD";
inline constexpr std::string_view kPowerOnHours = "powerOnHours";
inline constexpr std::string_view kPowerCycleCount = "powerCycleCount";
inline constexpr std::string_view kCrcErrorCount = "crcErrorCount";
inline constexpr std::string_view kTemperature = "temperature";
inline constexpr std::string_view kVsaDict = "vsaDict";
inline constexpr std::string_view kVsaStatus = "vsaStatus";
// The characters as written, with a lower-case "specific", are the key itself.
inline constexpr std::string_view kVendorSpecificAttributes = "vendorspecificAttributes";
inline constexpr std::string_view kIsEnabledAttributes = "isEnabledAttributes";

// Attributes: one attribute record.
inline constexpr std::string_view kID = "ID";
inline constexpr std::string_view kAttributeName = "attributeName";
inline constexpr std::string_view kFlags = "flags";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kWorst = "worst";
inline constexpr std::string_view kThreshold = "threshold";
// This record key "type" differs only in case from the self-test log key kTestType ("Type").
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kUpdated = "updated";
inline constexpr std::string_view kCondition = "condition";
inline constexpr std::string_view kRawValue = "rawValue";
inline constexpr std::string_view kMin = "min";
inline constexpr std::string_view kMax = "max";
// kFmt and kDbFmt both hold "fmt". They are separate names for the result record and the database
// entry, but either finds the same key.
inline constexpr std::string_view kFmt = "fmt";
inline constexpr std::string_view kRaw = "raw";
inline constexpr std::string_view kIsRawFail = "isRawFail";
inline constexpr std::string_view kIsNmlFail = "isNmlFail";

// Drive-database entry and preset keys that the attribute decoding reads.
inline constexpr std::string_view kDbModelFamily = "modelfamily";
inline constexpr std::string_view kDbAttribDict = "attribDict";
// This key holds the same "name" as kName, so a lookup with either constant finds the same entry
// in any one dictionary.
inline constexpr std::string_view kDbName = "name";
inline constexpr std::string_view kDbFmt = "fmt";

// Capabilities.
inline constexpr std::string_view kOfflineDataCollectionStatus = "Offline data collection status";
inline constexpr std::string_view kAutoOfflineDataCollectionEnabled = "Auto Offline Data Collection Enabled";
inline constexpr std::string_view kSMARTExecuteOfflineImmediate = "SMART Execute Offline Immediate";
inline constexpr std::string_view kAutoOfflineDataCollection = "Auto Offline Data Collection";
// The literal is wrapped across two lines but is still one key.
inline constexpr std::string_view kAbortOfflineCollectionUponCommand =
    "Abort Offline Collection Upon Command";
inline constexpr std::string_view kOfflineSurfaceScanSupport = "Offline Surface Scan Support";
inline constexpr std::string_view kSelfTest = "Self-Test";
inline constexpr std::string_view kConveyanceSelfTest = "Conveyance Self-Test";
inline constexpr std::string_view kSelectiveSelfTest = "Selective Self-Test";
inline constexpr std::string_view kOfflineDataCollectionTime = "Offline data collection time";
inline constexpr std::string_view kSavesDataBeforePowerSavingMode = "Saves Data Before Power-Saving Mode";
inline constexpr std::string_view kAutosave = "Autosave";
inline constexpr std::string_view kSelfTestStatus = "Self-test status";
inline constexpr std::string_view kSelfTestProgress = "Self-test progress";
inline constexpr std::string_view kExtendedSelfTestPollingTime = "Extended self-test polling time";
inline constexpr std::string_view kShortSelfTestPollingTime = "Short self-test polling time";
inline constexpr std::string_view kConveyanceSelfTestPollingTime = "Conveyance self-test polling time";
inline constexpr std::string_view kCapArray = "capArray";
// "selftests" is a different key from kSelfTest ("Self-Test") and kSelectiveSelfTest, despite the
// similar names.
inline constexpr std::string_view kSelftests = "selftests";
inline constexpr std::string_view kIsEnabledSelftest = "isEnabledSelftest";
// key0, key1, val0 and val1 are plain numbered names, and their text is exactly what is shown.
inline constexpr std::string_view kKey0 = "key0";
inline constexpr std::string_view kKey1 = "key1";
inline constexpr std::string_view kVal0 = "val0";
inline constexpr std::string_view kVal1 = "val1";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kDisplayName = "displayName";
inline constexpr std::string_view kPollingTime = "pollingTime";
inline constexpr std::string_view kTimeToComplete = "timeToComplete";

// Self-test log and a running test.
inline constexpr std::string_view kIsEnabledSelftestResults = "isEnabledSelftestResults";
inline constexpr std::string_view kSelftestResults = "selftestResults";
inline constexpr std::string_view kSelftestLogStructRev = "selftestLogStructRev";
inline constexpr std::string_view kNum = "Num";
inline constexpr std::string_view kTestType = "Type";
// "Status" here differs only in case from kStatus ("status") in the error-log group, so the two
// never match each other.
inline constexpr std::string_view kTestResultStatus = "Status";
inline constexpr std::string_view kLifetimeHours = "LifetimeHours";
inline constexpr std::string_view kLBAFirstError = "LBAFirstError";
inline constexpr std::string_view kBsdName = "bsdName";
inline constexpr std::string_view kTip = "tip";
// The running-test keys use underscores, unlike the camelCase keys elsewhere in this group.
inline constexpr std::string_view kTestStatus = "test_status";
inline constexpr std::string_view kTestElapsed = "test_elapsed";
inline constexpr std::string_view kTestRemaining = "test_remaining";
inline constexpr std::string_view kTestProgress = "test_progress";

// Log directory and summary error log.
inline constexpr std::string_view kLogDirVersion = "logDirVersion";
inline constexpr std::string_view kIsEnabledLogDir = "isEnabledLogDir";
inline constexpr std::string_view kLogs = "logs";
inline constexpr std::string_view kLogDir = "logDir";
inline constexpr std::string_view kLogAddress = "logAddress";
inline constexpr std::string_view kPages = "pages";
inline constexpr std::string_view kErrorLog = "errorLog";
inline constexpr std::string_view kIsEnabledErrorLog = "isEnabledErrorLog";
inline constexpr std::string_view kErrorLogVersion = "errorLogVersion";
inline constexpr std::string_view kErrorLogIndex = "errorLogIndex";
inline constexpr std::string_view kLifetimeErrors = "lifetimeErrors";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kFeature = "feature";
inline constexpr std::string_view kCmnds = "cmnds";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kDevice = "device";
// Lower-case "status" is distinct from kTestResultStatus ("Status").
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kCount = "count";
inline constexpr std::string_view kLba = "lba";
inline constexpr std::string_view kTimestamp = "timestamp";
inline constexpr std::string_view kIndex = "index";
// "transport" is a different key from the IDENTIFY key kTransportType ("Transport Type").
inline constexpr std::string_view kTransport = "transport";

}  // namespace kelvane::driveaccess::keys
