#pragma once
// Where a drive's life is heading: a straight line fitted to its life over time, and the day
// it meets the low-life threshold.

#include <optional>
#include <string>
#include <vector>

#include "app/smart_history.h"

namespace kelvane::app {

// Less than this span of history says nothing about a trend.
inline constexpr auto kMinimumForecastSpan = std::chrono::hours(24 * 7);

struct WearForecast {
    enum class Kind { NotEnoughHistory, Reaches, Reached };
    Kind kind = Kind::NotEnoughHistory;
    TimePoint when;            // Reaches: the day the line meets the threshold
    double percentPerDay = 0;  // the fitted slope, negative while the drive wears
};

// A least-squares line through the points; a forecast only over at least a week of history
// with a downward trend. A drive already at or below the threshold has Reached it.
WearForecast forecastWear(const std::vector<SeriesPoint>& life, double threshold);

// "At this rate, life reaches the threshold around 2029-03-14." and its siblings.
std::string forecastSentence(const WearForecast& forecast);

}  // namespace kelvane::app
