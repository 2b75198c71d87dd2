#pragma once
// The wear-forecast alert: a drive still above the low-life threshold whose life is forecast
// to reach it within 30 days. A second kind of notification beside the low-life alert, with a
// category of its own, and off unless the person switches it on (the setting
// "wearForecastAlert"): a forecast is an estimate, and not everybody wants estimates to speak up.

#include <cstdint>
#include <optional>

#include "agent/low_life_alert.h"
#include "foundation/time/local_time.h"
#include "foundation/value.h"

namespace kelvane::agent {

// The alert for a record whose "Drive LifeForecast" falls within 30 days of `now` (or has
// passed) while its life is above the threshold; nothing for any other record. The identifier
// is the serial number with " wear forecast" after it, so a drive's forecast alert replaces
// its own predecessor and never its low-life alert.
std::optional<LowLifeAlert> wearForecastAlertFor(const DriveRecord& drive, std::uint64_t threshold,
                                                 timefmt::WallTime now);

}  // namespace kelvane::agent
