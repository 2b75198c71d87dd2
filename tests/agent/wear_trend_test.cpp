// The wear trend: the least-squares rate over the last 90 days of a drive's life and the date
// the fitted line reaches the threshold.

#include "agent/wear_trend.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace kelvane::agent {
namespace {

using timefmt::WallTime;

const WallTime kStart = WallTime(std::chrono::seconds(1790000000));

WallTime dayAfterStart(double days) {
    return kStart + std::chrono::duration_cast<WallTime::duration>(Days(days));
}

// One point a day for `days` days, life as the function of the day gives it.
std::vector<LifePoint> daily(int days, const std::function<double(int)>& life) {
    std::vector<LifePoint> points;
    for (int day = 0; day <= days; ++day) points.push_back({dayAfterStart(day), life(day)});
    return points;
}

TEST(WearTrendTest, RateAndForecastFollowTheHistory) {
    struct Case {
        const char* what;
        std::vector<LifePoint> points;
        std::optional<double> rate;         // nothing: no trend at all
        std::optional<double> forecastDay;  // days after the start
    };
    const Case cases[] = {
        {"flat history: no wear, no forecast", daily(60, [](int) { return 97.0; }), 0.0, std::nullopt},
        // 100 -> 90 over 100 days: 0.1 a day, 3 per 30 days; the line reaches 5 on day 950.
        // Only the last 90 days count, and they lie on the same line.
        {"steady wear", daily(100, [](int d) { return 100.0 - d / 10.0; }), 3.0, 950.0},
        // Integer life readings that jump a point back and forth around the same line.
        {"noisy rows", daily(100, [](int d) { return std::round(100.0 - d / 10.0) + (d % 2 ? 1.0 : -1.0); }),
         3.0, 950.0},
        {"life that rose: negative rate, no forecast", daily(30, [](int d) { return 50.0 + d; }), -30.0,
         std::nullopt},
        // Wearing, but the line is below 5 already: the forecast is now, not when it crossed.
        {"at the threshold already", daily(30, [](int d) { return 4.5 - d / 100.0; }), 0.3, 30.0},
        {"too short a span", daily(5, [](int d) { return 100.0 - d; }), std::nullopt, std::nullopt},
        {"too few points", {{dayAfterStart(0), 90}, {dayAfterStart(20), 80}}, std::nullopt, std::nullopt},
        {"a point a century ahead is no forecast", daily(60, [](int d) { return 99.0 - d * 1e-6; }), 3e-5,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto trend = wearTrend(c.points, 5);
        ASSERT_EQ(trend.has_value(), c.rate.has_value());
        if (!trend) continue;
        EXPECT_NEAR(trend->lifePointsPer30Days, *c.rate, 0.05);
        ASSERT_EQ(trend->forecast.has_value(), c.forecastDay.has_value());
        if (c.forecastDay) {
            // Noise moves a forecast 850 days ahead by a few days, not more.
            EXPECT_NEAR(Days(*trend->forecast - kStart).count(), *c.forecastDay, 10.0);
        }
    }
}

TEST(WearTrendTest, OnlyTheLastNinetyDaysCount) {
    // Fast wear long ago, none in the last 90 days.
    auto points = daily(200, [](int d) { return d < 100 ? 100.0 - d / 2.0 : 50.0; });
    const auto trend = wearTrend(points, 5);
    ASSERT_TRUE(trend);
    EXPECT_EQ(trend->lifePointsPer30Days, 0.0);
    EXPECT_FALSE(trend->forecast);
}

TEST(WearTrendTest, AForecastIsDueWithinThirtyDaysWhileLifeIsAboveTheThreshold) {
    const WallTime now = dayAfterStart(0);
    struct Case {
        std::optional<double> forecastDay;
        std::int64_t life;
        bool due;
    } cases[] = {
        {29.0, 20, true},          {31.0, 20, false},
        {-3.0, 20, true},  // passed but the drive is still above
        {10.0, 5, false},  // already low: the low-life alert speaks
        {std::nullopt, 20, false},
    };
    for (const auto& c : cases) {
        std::optional<WallTime> forecast;
        if (c.forecastDay) forecast = dayAfterStart(*c.forecastDay);
        EXPECT_EQ(forecastDue(forecast, c.life, 5, now), c.due)
            << c.forecastDay.value_or(-1) << " " << c.life;
    }
}

}  // namespace
}  // namespace kelvane::agent
