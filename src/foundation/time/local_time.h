#pragma once
// Local-time stamps in the two patterns the system writes: "yyyy-MM-dd HH:mm:ss.SSS" (event
// log) and "yyyy-MM-dd HH:mm:ss.SS" (drive records, history rows). The process's time zone
// applies; the fraction is truncated, not rounded, so a stamp never lies in the future.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::timefmt {

using WallTime = std::chrono::system_clock::time_point;

// fractionDigits: 0 to 9 digits of the second after a '.'; 0 leaves the '.' out.
std::string formatLocalTime(WallTime t, int fractionDigits);

inline std::string eventLogStamp(WallTime t) {
    return formatLocalTime(t, 3);
}  // yyyy-MM-dd HH:mm:ss.SSS
inline std::string recordStamp(WallTime t) {
    return formatLocalTime(t, 2);
}  // yyyy-MM-dd HH:mm:ss.SS

// The moment a "yyyy-MM-dd HH:mm:ss" stamp names in local time, with any fraction of the
// second after a '.' (up to nine digits); nothing for any other text.
std::optional<WallTime> parseLocalTime(std::string_view text);

// "Dec  3 10:00:07": the system logger's traditional stamp (English month, day padded with a
// blank), in local time; the form the I/O error scan's records carry.
std::string syslogStamp(WallTime t);

}  // namespace kelvane::timefmt
