// The person's settings changed by another program (the settings window writes the agent's
// settings file): the agent takes the alert settings from the store again, so its next alert
// decision follows them, and says so in the event log. The store itself reads the change; the
// agent never writes the old values back.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"

namespace kelvane::agent {

void AppDelegate::readAlertSettings() {
    const auto threshold = platform_.defaults->integer(names::kLowLifeAlertThreshold);
    // Unset, zero or negative (which no percentage of life can fall to): the default threshold.
    low_life_threshold_ =
        threshold <= 0 ? names::kDefaultLowLifeThreshold : static_cast<std::uint64_t>(threshold);
    wearForecastAlert_ = platform_.defaults->boolean(names::kWearForecastAlert);
}

void AppDelegate::followSettingsChanges() {
    platform_.defaults->followExternalChanges(dispatcher_, [this] { settingsChangedElsewhere(); });
}

// On the main queue, where the menu and the icon live; the alert checks of the log timer read
// the new threshold at their next pass.
void AppDelegate::settingsChangedElsewhere() {
    const std::uint64_t threshold = low_life_threshold_;
    const bool forecastAlert = wearForecastAlert_;
    readAlertSettings();
    if (threshold != low_life_threshold_)
        tsLog::entry(text::format("AGT low-life threshold is now %@%% (the settings changed)",
                                  {Value::u64(low_life_threshold_)}));
    if (forecastAlert != wearForecastAlert_) registerNotificationCategories();
    updateHealthIndicators();
}

}  // namespace kelvane::agent
