#pragma once
// How fast a drive wears and when its life will reach the alert threshold, from the life its
// history rows tell.
//
// The rate is the slope of the least-squares line through the (time, life) points of the last
// 90 days before the newest point, in life points lost per 30 days: positive while the drive
// wears, 0 for a flat history, negative when the life reported has risen. Fitting a line rather
// than taking first and last point keeps the rate steady when the life read jumps back and
// forth by a point.
//
// Enough history for a rate: at least three points in the window, spanning at least seven
// days; less says nothing about a drive that loses a point in months. The forecast is the
// moment the fitted line reaches the threshold, the newest point when it is already there;
// there is none when the drive does not wear (rate 0 or less) or when the line reaches the
// threshold more than 100 years ahead, which is no forecast anyone can act on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/time/local_time.h"

namespace kelvane::agent {

struct LifePoint {
    timefmt::WallTime time;
    double life = 0;
};

struct WearTrend {
    double lifePointsPer30Days = 0;  // lost per 30 days; positive while wearing
    std::optional<timefmt::WallTime> forecast;
};

using Days = std::chrono::duration<double, std::ratio<86400>>;
inline constexpr Days kTrendWindow{90};
inline constexpr Days kMinimumTrendSpan{7};
inline constexpr std::size_t kMinimumTrendPoints = 3;
inline constexpr Days kLongestForecast{36525};

// The trend of points in time order (older points outside the window are ignored); nothing
// without enough history.
std::optional<WearTrend> wearTrend(const std::vector<LifePoint>& points, std::int64_t threshold);

// Whether a forecast warning is due at `now`: life is still above the threshold but the
// forecast falls within `horizon` (or has passed).
bool forecastDue(std::optional<timefmt::WallTime> forecast, std::int64_t life, std::int64_t threshold,
                 timefmt::WallTime now, Days horizon = Days(30));

}  // namespace kelvane::agent
