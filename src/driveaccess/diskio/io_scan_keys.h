#pragma once
// The keys of an I/O error record and of a scan result. Consumers look these exact strings up.

#include <string_view>

namespace kelvane::driveaccess::diskio::keys {

// An error record.
inline constexpr std::string_view kTime = "time";
inline constexpr std::string_view kDisk = "disk";
inline constexpr std::string_view kError = "error";

// A scan result.
inline constexpr std::string_view kTestDate = "testDate";
inline constexpr std::string_view kTestResult = "testResult";
inline constexpr std::string_view kIsPass = "isPass";
inline constexpr std::string_view kTotalLines = "totalLines";
inline constexpr std::string_view kTotalErrors = "totalErrors";
inline constexpr std::string_view kErrors = "errors";
inline constexpr std::string_view kErrorDict = "errordict";
inline constexpr std::string_view kCount = "count";

inline constexpr std::string_view kPassed = "passed";
inline constexpr std::string_view kFailed = "failed";

}  // namespace kelvane::driveaccess::diskio::keys
