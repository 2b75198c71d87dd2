#pragma once
// The SMART log directory (log address 0), the summary SMART error log (log address 1) and
// the SMART self-test log (log address 6).

#include <cstdint>
#include <string>
#include <vector>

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

// One used descriptor of the self-test log, in the order selftestLog lists them (newest first;
// "num" counts the unused descriptors it passed over too).
struct SelftestDescriptor {
    unsigned num = 0;
    std::uint8_t type = 0, status = 0;  // status: bits 7:4 the result, 3:0 the remaining tenths
    std::uint16_t hours = 0;
    std::uint8_t checkpoint = 0;
    std::uint32_t lba = 0;  // of the first failure
};
std::vector<SelftestDescriptor> selftestDescriptors(const platform::Sector& testLog);
// Results 3 to 8: the drive found a fault (and names the LBA of the first one).
bool selftestResultIsFailure(unsigned result);

// The name of a self-test log descriptor's type byte ("Short offline", "Vendor/Reserved-(0x80)").
std::string selftestTypeName(std::uint8_t type);
// The name of a self-test result (status bits 7:4) in the log.
std::string selftestResultName(unsigned result);

}  // namespace kelvane::driveaccess
