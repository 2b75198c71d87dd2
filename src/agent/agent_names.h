#pragma once
// The agent's fixed names: preference keys, queue labels, services and notifications.

namespace kelvane::agent::names {

// Preferences.
inline constexpr const char* kLowLifeAlertThreshold = "lowLifeAlertThreshold";
inline constexpr const char* kShouldUpdateAutomatically = "KelvaneShouldUpdateAutomatically";
inline constexpr const char* kShouldSendLogs = "shouldSendLogs";
inline constexpr const char* kCheckSWupdate = "checkSWupdate";
inline constexpr const char* kDeviceId = "deviceId";
// Where history files go when uploads are on: "https://host[:port]" or the host alone.
inline constexpr const char* kLogUploadServer = "logUploadServer";
// Whether a drive whose life is forecast to reach the threshold within 30 days raises its own
// notification (off unless set).
inline constexpr const char* kWearForecastAlert = "wearForecastAlert";
// Whether spinning disks in standby are left asleep by the log timer (on unless set false), and
// after how many skipped passes in a row such a disk is read anyway (0: never).
inline constexpr const char* kSkipSleepingDrives = "skipSleepingDrives";
inline constexpr const char* kSkipSleepingDrivesLimit = "skipSleepingDrivesLimit";
inline constexpr unsigned kDefaultSkipSleepingDrivesLimit = 12;  // an hour of passes

// Bundle information: the periods of the update and upload timers, in seconds.
inline constexpr const char* kUpdateInterval = "TSCheckForUpdate";
inline constexpr const char* kUploadInterval = "TSLogUploadInterval";

// Queues.
inline constexpr const char* kReportQueue = "com.tessaro.report_Q";
inline constexpr const char* kReportQueue2 = "com.tessaro.report_Q2";
inline constexpr const char* kDriveQueue = "com.tsro.drvQ";
inline constexpr const char* kUploadQueue = "com.tsro.uplQ";

// Services, notifications and applications.
inline constexpr const char* kAgentService = "Kelvane Agent";
inline constexpr const char* kAgentReadyNotification = "com.tessaro.Kelvane.agentready";
inline constexpr const char* kMainApplication = "com.tessaro.Kelvane";
inline constexpr const char* kLowLifeCategory = "Low_life_alert";
inline constexpr const char* kLowLifeInfoAction = "low_life_info";
inline constexpr const char* kLowLifeInfoActionTitle = "Info";
inline constexpr const char* kWearForecastCategory = "Wear_forecast_alert";
inline constexpr const char* kWearForecastInfoAction = "wear_forecast_info";

// The desktop widget whose timelines the agent reloads after writing its data file.
inline constexpr const char* kWidgetKind = "KelvaneWidget";

// Images.
inline constexpr const char* kMenuIcon = "MenuIcon";
inline constexpr const char* kMenuIconYellow = "MenuIconYellow";
inline constexpr const char* kLifeAboveThresholdImage = "NSStatusAvailableFlat";
inline constexpr const char* kLifeAtThresholdImage = "NSStatusPartiallyAvailableFlat";
inline constexpr const char* kNoLifeImage = "NSStatusNone";
inline constexpr const char* kInternalDriveImage = "InternalDrive";
inline constexpr const char* kExternalDriveImage = "ExternalDrive";

// The lowest threshold that the first start (or a stored 0) falls back to.
inline constexpr unsigned kDefaultLowLifeThreshold = 5;

}  // namespace kelvane::agent::names
