#include "app/wear_forecast.h"

#include <ctime>

namespace kelvane::app {

namespace {

constexpr double kSecondsPerDay = 86400;

double daysBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count() / kSecondsPerDay;
}

std::string localDate(TimePoint time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

}  // namespace

WearForecast forecastWear(const std::vector<SeriesPoint>& life, double threshold) {
    WearForecast forecast;
    if (life.empty()) return forecast;
    if (life.back().value <= threshold) {
        forecast.kind = WearForecast::Kind::Reached;
        return forecast;
    }
    if (life.back().time - life.front().time < kMinimumForecastSpan) return forecast;
    const TimePoint origin = life.front().time;
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (const auto& point : life) {
        const double x = daysBetween(origin, point.time);
        sumX += x;
        sumY += point.value;
        sumXX += x * x;
        sumXY += x * point.value;
    }
    const double n = static_cast<double>(life.size());
    const double spread = n * sumXX - sumX * sumX;
    if (spread <= 0) return forecast;
    const double slope = (n * sumXY - sumX * sumY) / spread;
    const double intercept = (sumY - slope * sumX) / n;
    forecast.percentPerDay = slope;
    if (slope >= 0) return forecast;  // no downward trend
    const double day = (threshold - intercept) / slope;
    forecast.kind = WearForecast::Kind::Reaches;
    forecast.when = origin + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                 std::chrono::duration<double>(day * kSecondsPerDay));
    return forecast;
}

std::string forecastSentence(const WearForecast& forecast) {
    switch (forecast.kind) {
        case WearForecast::Kind::Reaches:
            return "At this rate, life reaches the threshold around " + localDate(forecast.when) + ".";
        case WearForecast::Kind::Reached:
            return "Life has reached the threshold.";
        case WearForecast::Kind::NotEnoughHistory:
            break;
    }
    return "Not enough history for a forecast.";
}

}  // namespace kelvane::app
