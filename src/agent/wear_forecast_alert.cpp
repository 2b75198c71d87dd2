/*
 * Builds the wear-forecast notification for a drive record when forecastDue accepts its forecast
 * date, remaining life and threshold. A record without a remaining-life value gets no alert.
 */
#include "agent/wear_forecast_alert.h"

#include "agent/wear_trend.h"
#include "foundation/text/format.h"

namespace kelvane::agent {

std::optional<LowLifeAlert> wearForecastAlertFor(const DriveRecord& drive, std::uint64_t threshold,
                                                 timefmt::WallTime now) {
    const std::string date = textOf(drive.lifeForecast);
    // The stored date is completed to local midnight of that day before it is parsed.
    const auto forecast = timefmt::parseLocalTime(date + " 00:00:00");
    const auto limit = static_cast<std::int64_t>(threshold);
    const auto life = drive.lifeRemaining;
    if (!life || !forecastDue(forecast, *life, limit, now)) return std::nullopt;
    LowLifeAlert alert;
    const std::string serial = textOf(drive.serial);
    const std::string model = textOf(drive.model);
    alert.identifier = serial + " wear forecast";
    // "%%" prints a percent sign. Life 12 and threshold 10 give "Drive wearing fast: 12% life
    // left, 10% expected by " followed by the date text.
    alert.title = text::format("Drive wearing fast: %@%% life left, %@%% expected by %@",
                               {Value::i64(*life), Value::i64(limit), Value(date)});
    alert.subtitle = text::format("Model:  %@", {Value(model)});
    alert.body = text::format("Serial: %@", {Value(serial)});
    // userInfo carries the same model, serial, life and date text that the alert shows, plus the
    // BSD name and the volume names.
    alert.userInfo = Dictionary{{"bsd", textOf(drive.bsd)},
                                {"model", model},
                                {"sn", serial},
                                {"volumes", textOf(drive.volumeNames)},
                                {"lifeRemaining", Value::i64(*life)},
                                {"lifeForecast", date}};
    return alert;
}

}  // namespace kelvane::agent
