/*
 * Checks the local-time formatters: their stamps cut the fraction instead of rounding it, and they
 * use the time zone named by TZ. tzset is called after each setenv so the C library rereads the
 * zone, and the second test sets UTC back for the tests that follow.
 */
#include "foundation/time/local_time.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace kelvane::timefmt {
namespace {

TEST(LocalTimeTest, PatternsTruncateTheFraction) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-12-12 17:05:09.987654321 UTC
    WallTime t = WallTime(std::chrono::seconds(1797095109)) +
                 std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(987654321));
    // .987654321 becomes .987 here and .98 below; rounding would have given .99.
    EXPECT_EQ(eventLogStamp(t), "2026-12-12 17:05:09.987");
    EXPECT_EQ(recordStamp(t), "2026-12-12 17:05:09.98");
    // A second argument of 0 prints no fraction.
    EXPECT_EQ(formatLocalTime(t, 0), "2026-12-12 17:05:09");
}

TEST(LocalTimeTest, UsesTheProcessTimeZone) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    EXPECT_EQ(formatLocalTime(WallTime(std::chrono::seconds(1797095109)), 0), "2026-12-12 18:05:09");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace
}  // namespace kelvane::timefmt
