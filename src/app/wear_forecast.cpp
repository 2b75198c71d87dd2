/*
 * Turns a drive's life series into a forecast using the agent's wear trend, and the forecast into
 * the sentence shown under the history chart.
 */
#include "app/wear_forecast.h"

#include <cmath>
#include <ctime>

#include "agent/wear_trend.h"

namespace kelvane::app {

namespace {

// localtime_r fills a caller-owned tm rather than shared storage. The 16-byte buffer holds the
// 10-character date and its terminator.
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
    // A drive already at or below the threshold needs no trend: with a threshold of 5, a last
    // reading of 5 is Reached.
    if (life.back().value <= threshold) {
        forecast.kind = WearForecast::Kind::Reached;
        return forecast;
    }
    std::vector<agent::LifePoint> points;
    points.reserve(life.size());
    for (const auto& point : life) points.push_back({point.time, point.value});
    // The agent's trend takes a whole-number threshold, so it is rounded to the nearest integer,
    // halves away from zero: 4.5 becomes 5.
    const auto trend = agent::wearTrend(points, static_cast<std::int64_t>(std::lround(threshold)));
    // No trend, or a trend that never meets the threshold, leaves the default NotEnoughHistory.
    if (!trend || !trend->forecast) return forecast;
    forecast.kind = WearForecast::Kind::Reaches;
    forecast.when = *trend->forecast;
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
    // NotEnoughHistory breaks out of the switch to this line, as does any value outside the enum.
    return "Not enough history for a forecast.";
}

}  // namespace kelvane::app
