#pragma once
// The person's choices in the main application, kept in its own settings file
// (~/.config/kelvane/kelvane-app.conf). Update checks and uploads are the agent's business: the
// window passes them on (SetShouldUpdate, SetShouldUpload) and remembers what it passed.

#include <cstdint>

class QSettings;

namespace kelvane::app {

struct AppSettings {
    std::int64_t lowLifeThreshold = 5;  // percent: marks in the list, the forecast's aim
    bool automaticUpdateChecks = false;
    bool uploadHistory = false;  // off until the person switches it on

    bool operator==(const AppSettings&) const = default;
};

inline constexpr std::int64_t kLowestThreshold = 1, kHighestThreshold = 50;

// Values out of range or of the wrong type read as the defaults.
AppSettings loadAppSettings(const QSettings& store);
void saveAppSettings(QSettings& store, const AppSettings& settings);

}  // namespace kelvane::app
