/*
 * Converts between system_clock time points and local-time text in the process's zone through
 * localtime_r and mktime. formatLocalTime prints whole seconds, then a truncated fraction.
 * parseLocalTime checks a fixed twenty-character shape, reads six fields and an optional fraction,
 * and lets mktime settle daylight saving. syslogStamp prints a month-abbreviation form with no
 * year or fraction.
 */
#include "foundation/time/local_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace kelvane::timefmt {

std::string formatLocalTime(WallTime t, int fractionDigits) {
    // Requests outside 0..9 are clamped, so 12 digits becomes 9 and -1 becomes 0.
    fractionDigits = std::clamp(fractionDigits, 0, 9);
    const auto sinceEpoch = t.time_since_epoch();
    // floor rounds down even before the epoch, so nanos stays in 0..999999999. For example, -1.25
    // s gives seconds -2 and nanos 750000000.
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
        // The nanoseconds are always printed as nine zero-padded digits and only the first
        // fractionDigits are kept. At 2 digits, 123987654 ns gives ".12".
        std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
        out += '.';
        out.append(fraction, static_cast<size_t>(fractionDigits));
    }
    return out;
}

namespace {

// The decimal number of `count` digits at `at`, or -1 when any of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // A span running past the end counts as a non-digit, so short text yields -1 without reading
    // beyond it.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<WallTime> parseLocalTime(std::string_view text) {
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    // Positions marked 'd' are checked for digits later; every other position must match its
    // separator exactly.
    if (text.size() < kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i)
        if (kShape[i] != 'd' && text[i] != kShape[i]) return std::nullopt;
    const int fields[] = {digitsAt(text, 0, 4),  digitsAt(text, 5, 2),  digitsAt(text, 8, 2),
                          digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2)};
    if (std::any_of(std::begin(fields), std::end(fields), [](int f) { return f < 0; })) return std::nullopt;
    std::chrono::nanoseconds fraction{0};
    if (text.size() > kShape.size()) {
        // Everything after index 19 must be a '.' followed by 1 to 9 digits. A trailing space or a
        // second fraction rejects the whole text.
        const std::string_view digits = text.substr(kShape.size() + 1);
        if (text[kShape.size()] != '.' || digits.empty() || digits.size() > 9) return std::nullopt;
        const int value = digitsAt(digits, 0, digits.size());
        if (value < 0) return std::nullopt;
        long long nanos = value;
        // Scales to nanoseconds by padding on the right: "5" becomes 500000000 and "25" becomes
        // 250000000.
        for (std::size_t i = digits.size(); i < 9; ++i) nanos *= 10;
        fraction = std::chrono::nanoseconds(nanos);
    }
    std::tm local{};
    local.tm_year = fields[0] - 1900;
    local.tm_mon = fields[1] - 1;
    local.tm_mday = fields[2];
    local.tm_hour = fields[3];
    local.tm_min = fields[4];
    local.tm_sec = fields[5];
    local.tm_isdst = -1;  // the zone's rule for that day decides
    // Only month and day are range-checked here. Hour, minute, second and days such as February 31
    // are passed to mktime, which normalises them.
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_mday > 31) return std::nullopt;
    const std::time_t whole = std::mktime(&local);
    if (whole == static_cast<std::time_t>(-1)) return std::nullopt;
    // time_point_cast brings the sum back to the clock's own duration.
    return std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::from_time_t(whole) +
                                                            fraction);
}

std::string syslogStamp(WallTime t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // to_time_t drops the fraction of the second. kMonths is indexed by tm_mon, which localtime_r
    // gives as 0..11.
    const std::time_t whole = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&whole, &local);
    char text[32];
    // %2d pads a one-digit day with a blank, as in "Dec  3".
    const int n = std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon],
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace kelvane::timefmt
