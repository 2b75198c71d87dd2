#include "agent/wear_trend.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kelvane::agent {

namespace {

struct Line {
    double slopePerDay;
    double lifeAtNewest;  // the line's value at the newest point
};

// Least squares through the points, time in days before the newest point (small numbers, so
// no precision is lost to the epoch).
std::optional<Line> fit(std::vector<LifePoint>::const_iterator first,
                        std::vector<LifePoint>::const_iterator last, timefmt::WallTime newest) {
    double n = 0, sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
    for (auto it = first; it != last; ++it) {
        const double t = Days(it->time - newest).count();
        n += 1;
        sumT += t;
        sumL += it->life;
        sumTT += t * t;
        sumTL += t * it->life;
    }
    const double spread = n * sumTT - sumT * sumT;
    if (n < 2 || spread <= 0) return std::nullopt;
    const double slope = (n * sumTL - sumT * sumL) / spread;
    const double intercept = (sumL - slope * sumT) / n;
    return Line{slope, intercept};
}

}  // namespace

std::optional<WearTrend> wearTrend(const std::vector<LifePoint>& points, std::int64_t threshold) {
    if (points.empty()) return std::nullopt;
    const timefmt::WallTime newest = points.back().time;
    const auto windowStart = newest - std::chrono::duration_cast<timefmt::WallTime::duration>(kTrendWindow);
    const auto first =
        std::find_if(points.begin(), points.end(), [&](const LifePoint& p) { return p.time >= windowStart; });
    const auto count = static_cast<std::size_t>(std::distance(first, points.end()));
    if (count < kMinimumTrendPoints || Days(newest - first->time) < kMinimumTrendSpan) return std::nullopt;
    const auto line = fit(first, points.end(), newest);
    if (!line) return std::nullopt;

    WearTrend trend;
    // A flat history fits a slope of a rounding error; it says "no wear", not "-0.000001".
    trend.lifePointsPer30Days = std::abs(line->slopePerDay) < 1e-9 ? 0.0 : -line->slopePerDay * 30.0;
    if (line->slopePerDay < -1e-9) {
        // A line already at or below the threshold at the newest point says "now", not the
        // day long before the history began on which an almost flat line crossed it.
        const Days untilThreshold{
            std::max(0.0, (static_cast<double>(threshold) - line->lifeAtNewest) / line->slopePerDay)};
        if (untilThreshold < kLongestForecast)
            trend.forecast = newest + std::chrono::duration_cast<timefmt::WallTime::duration>(untilThreshold);
    }
    return trend;
}

bool forecastDue(std::optional<timefmt::WallTime> forecast, std::int64_t life, std::int64_t threshold,
                 timefmt::WallTime now, Days horizon) {
    if (!forecast || life <= threshold) return false;
    return Days(*forecast - now) <= horizon;
}

}  // namespace kelvane::agent
