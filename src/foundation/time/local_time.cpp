#include "foundation/time/local_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kelvane::timefmt {

std::string formatLocalTime(WallTime t, int fractionDigits) {
    fractionDigits = std::clamp(fractionDigits, 0, 9);
    const auto sinceEpoch = t.time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count();
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string out(text, static_cast<size_t>(n));
    if (fractionDigits > 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
        out += '.';
        out.append(fraction, static_cast<size_t>(fractionDigits));
    }
    return out;
}

std::string syslogStamp(WallTime t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t whole = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&whole, &local);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon],
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace kelvane::timefmt
