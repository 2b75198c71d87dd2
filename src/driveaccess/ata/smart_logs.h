#pragma once
// The SMART log directory (log address 0), the summary SMART error log (log address 1) and
// the SMART self-test log (log address 6).

#include <cstdint>
#include <string>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// `smartLogs`: "logDirVersion", "isEnabledLogDir", "logs", "logDir".
Dictionary smartLogs(const platform::Sector& logDirectory);

// `errorLog`: "errorLog", "isEnabledErrorLog", "errorLogVersion", "errorLogIndex",
// "lifetimeErrors"; an empty dictionary when the version (byte 0) is not 1.
Dictionary errorLog(const platform::Sector& errorLogSector);

// `msToTime:`: "%02d:%02d:%02d:%02.3f" of days, hours, minutes and seconds.
std::string msToTime(std::uint32_t ms);

// `selftestLog`: "isEnabledSelftestResults", "selftestResults" (newest first),
// "selftestLogStructRev".
Dictionary selftestLog(const platform::Sector& testLog);

// The name of a self-test log descriptor's type byte ("Short offline", "Vendor/Reserved-(0x80)").
std::string selftestTypeName(std::uint8_t type);
// The name of a self-test result (status bits 7:4) in the log.
std::string selftestResultName(unsigned result);

}  // namespace kelvane::driveaccess
