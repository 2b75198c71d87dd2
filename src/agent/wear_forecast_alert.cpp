#include "agent/wear_forecast_alert.h"

#include "agent/drive_record_keys.h"
#include "agent/wear_trend.h"
#include "foundation/text/format.h"

namespace kelvane::agent {

std::optional<LowLifeAlert> wearForecastAlertFor(const Dictionary& record, std::uint64_t threshold,
                                                 timefmt::WallTime now) {
    const auto life = lifeRemainingOf(record);
    const std::string date = stringAt(record, record::kDriveLifeForecast);
    const auto forecast = timefmt::parseLocalTime(date + " 00:00:00");
    const auto limit = static_cast<std::int64_t>(threshold);
    if (!life || !forecastDue(forecast, *life, limit, now)) return std::nullopt;
    LowLifeAlert alert;
    const std::string serial = stringAt(record, record::kDriveSN);
    alert.identifier = serial + " wear forecast";
    alert.title = text::format("Drive wearing fast: %@%% life left, %@%% expected by %@",
                               {Value::i64(*life), Value::i64(limit), Value(date)});
    alert.subtitle = text::format("Model:  %@", {Value(stringAt(record, record::kDriveModel))});
    alert.body = text::format("Serial: %@", {Value(serial)});
    alert.userInfo = Dictionary{{"bsd", stringAt(record, record::kDriveBSD)},
                                {"model", stringAt(record, record::kDriveModel)},
                                {"sn", serial},
                                {"volumes", stringAt(record, record::kDriveVolNames)},
                                {"lifeRemaining", Value::i64(*life)},
                                {"lifeForecast", date}};
    return alert;
}

}  // namespace kelvane::agent
