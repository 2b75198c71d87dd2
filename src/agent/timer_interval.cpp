/*
 * Reads a timer period from bundle information and starts a repeating dispatch timer with it.
 * startBundleTimer cancels and drops any earlier timer before it reads the period, so a bad period
 * leaves no timer running.
 */
#include "agent/timer_interval.h"

namespace kelvane::agent {

std::optional<std::chrono::seconds> timerInterval(const platform::BundleInfo& bundle, std::string_view key) {
    const auto value = bundle.value(key);
    if (!value || !value->isNumber() || value->isBool()) return std::nullopt;
    // Compared as a double first, so that no value is out of range for the conversion.
    const double seconds = value->toDouble();
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(seconds >= 1 && seconds <= static_cast<double>(kLongestTimerInterval.count()))) return std::nullopt;
    // Fractions are truncated, so 90.7 becomes 90 seconds.
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

bool startBundleTimer(std::unique_ptr<dispatch::TimerSource>& timer, dispatch::Dispatcher& dispatcher,
                      const dispatch::QueuePtr& queue, const platform::BundleInfo& bundle,
                      std::string_view key, dispatch::Task handler) {
    constexpr auto kLeeway = std::chrono::milliseconds(1);
    if (timer) timer->cancel();
    timer.reset();
    const auto interval = timerInterval(bundle, key);
    if (!interval) return false;
    timer = std::make_unique<dispatch::TimerSource>(dispatcher);
    // With zero delay the first run is queued at once, and then one follows each period.
    timer->start(queue, std::chrono::seconds(0), *interval, kLeeway, std::move(handler));
    return true;
}

}  // namespace kelvane::agent
