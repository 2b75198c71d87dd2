#include "agent/timer_interval.h"

namespace kelvane::agent {

std::optional<std::chrono::seconds> timerInterval(const platform::BundleInfo& bundle, std::string_view key) {
    const auto value = bundle.value(key);
    if (!value || !value->isNumber() || value->isBool()) return std::nullopt;
    // Compared as a double first, so that no value is out of range for the conversion.
    const double seconds = value->toDouble();
    if (!(seconds >= 1 && seconds <= static_cast<double>(kLongestTimerInterval.count()))) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace kelvane::agent
