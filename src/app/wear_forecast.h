#pragma once
// Where a drive's life is heading, in a sentence: the agent's wear trend (a least-squares line
// through the life of the last 90 days) and the day it meets the low-life threshold, so the
// window names the same day the agent's forecast warning does.

#include <string>
#include <vector>

#include "app/smart_history.h"

namespace kelvane::app {

struct WearForecast {
    enum class Kind { NotEnoughHistory, Reaches, Reached };
    Kind kind = Kind::NotEnoughHistory;
    TimePoint when;  // Reaches: the day the line meets the threshold
};

// Not enough history: less than a week, fewer than three readings, or no downward trend. A
// drive already at or below the threshold has Reached it.
WearForecast forecastWear(const std::vector<SeriesPoint>& life, double threshold);

// "At this rate, life reaches the threshold around 2029-03-14." and its siblings.
std::string forecastSentence(const WearForecast& forecast);

}  // namespace kelvane::app
