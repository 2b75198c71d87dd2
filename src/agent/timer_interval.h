#pragma once
// The period of one of the agent's repeating timers, as its bundle information states it.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/dispatch/dispatch.h"
#include "platform/defaults.h"

namespace kelvane::agent {

// The longest period a timer takes: a year. Longer ones are taken for mistakes (and would not
// fit the clock's nanoseconds for long).
inline constexpr std::chrono::seconds kLongestTimerInterval{365 * 24 * 3600};

// The whole number of seconds under `key`. Nothing when the key is missing, not a number, not
// above zero or above a year: a timer without a period would fire without pause, so such a
// timer is not started at all (the caller logs why) rather than run at a period nobody chose.
std::optional<std::chrono::seconds> timerInterval(const platform::BundleInfo& bundle, std::string_view key);

// Replaces `timer` with a repeating one on `queue` whose first firing is at once and whose
// period is the bundle's `key`. Without a usable period `timer` is left empty (an earlier one
// cancelled) and false returned, for the caller to say so.
bool startBundleTimer(std::unique_ptr<dispatch::TimerSource>& timer, dispatch::Dispatcher& dispatcher,
                      const dispatch::QueuePtr& queue, const platform::BundleInfo& bundle,
                      std::string_view key, dispatch::Task handler);

}  // namespace kelvane::agent
