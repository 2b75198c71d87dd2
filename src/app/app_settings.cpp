/*
 * Loads and saves AppSettings in QSettings, each stored value replacing a default only when it
 * reads well.
 */
#include "app/app_settings.h"

#include <QSettings>

namespace kelvane::app {

namespace {

constexpr const char* kThresholdKey = "lowLifeThreshold";
constexpr const char* kUpdatesKey = "automaticUpdateChecks";
constexpr const char* kUploadKey = "uploadHistory";

bool flag(const QSettings& store, const char* key, bool fallback) {
    const QVariant value = store.value(key);
    if (!value.isValid()) return fallback;
    const QString text = value.toString();
    // Only the texts "true" and "false" count; "yes" or "1" keep the fallback.
    return text == "true" ? true : text == "false" ? false : fallback;
}

}  // namespace

AppSettings loadAppSettings(const QSettings& store) {
    AppSettings settings;
    bool isNumber = false;
    const auto threshold = store.value(kThresholdKey).toLongLong(&isNumber);
    // A stored 80 or "abc" keeps the default 5.
    if (isNumber && threshold >= kLowestThreshold && threshold <= kHighestThreshold)
        settings.lowLifeThreshold = threshold;
    settings.automaticUpdateChecks = flag(store, kUpdatesKey, settings.automaticUpdateChecks);
    settings.uploadHistory = flag(store, kUploadKey, settings.uploadHistory);
    return settings;
}

void saveAppSettings(QSettings& store, const AppSettings& settings) {
    store.setValue(kThresholdKey, static_cast<qlonglong>(settings.lowLifeThreshold));
    store.setValue(kUpdatesKey, settings.automaticUpdateChecks);
    store.setValue(kUploadKey, settings.uploadHistory);
    // Writes to the file now rather than later.
    store.sync();
}

}  // namespace kelvane::app
