// The update check. Looking for updates is the main application's work; the agent decides when
// a check is due and hands it over: to the running main application over its connection, or by
// launching it with the reason in "checkSWupdate" (2: the timer, 3: the person asked).
//
// The period comes from the bundle's "TSCheckForUpdate" (a day in the shipped bundles: often
// enough for updates that matter, rare enough not to nag). Without a usable period the timer is
// not started and one line says so: the switch stays on, and the menu's command still works.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "agent/timer_interval.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

namespace {
constexpr std::int64_t kTimerCheck = 2, kUserCheck = 3;  // the values of "checkSWupdate"
}  // namespace

void AppDelegate::launchApplication() {
    tsLog::entry("AGT menu Open Kelvane...");
    auto& workspace = *platform_.workspace;
    const auto url = workspace.urlForApplication(names::kMainApplication);
    const bool opened = url && workspace.openApplication(names::kMainApplication);
    tsLog::entry(std::string("AGT menu Open Kelvane sts: ") + (opened ? "1" : "0") +
                 "  url: " + url.value_or("(null)"));
}

bool AppDelegate::mainApplicationIsRunning() const {
    return platform_.workspace->isApplicationRunning(names::kMainApplication);
}

bool AppDelegate::checkForUpdateNow() {
    tsLog::entry("AGT Check For Updates...");
    if (!mainApplicationIsRunning()) {
        tsLog::entry("AGT checkForUpdateNow  launch app");
        platform_.defaults->set(names::kCheckSWupdate, Value(kUserCheck));
        launchApplication();
        return false;
    }
    checkForUpdate_dialog(true);
    return true;
}

void AppDelegate::setShouldUpdate(bool shouldUpdate) {
    tsLog::entry(std::string("AGT setShouldUpdate: ") + (shouldUpdate ? "1" : "0"));
    platform_.defaults->set(names::kShouldUpdateAutomatically, Value(shouldUpdate));
    if (shouldUpdate)
        startUpdateTimer();
    else
        stopUpdateTimer();
}

void AppDelegate::startUpdateTimer() {
    tsLog::entry("AGT sw-udate-timer start");
    std::lock_guard lock(timerMutex_);
    if (!startBundleTimer(update_timer_, dispatcher_, dispatcher_.mainQueue(), *platform_.bundleInfo,
                          names::kUpdateInterval, [this] { updateTimerFired(); }))
        tsLog::entry(std::string("AGT sw-update-timer not started: no period in ") + names::kUpdateInterval);
}

void AppDelegate::updateTimerFired() {
    if (!mainApplicationIsRunning()) {
        tsLog::entry("AGT sw-update-timer event  launch app");
        platform_.defaults->set(names::kCheckSWupdate, Value(kTimerCheck));
        launchApplication();
        return;
    }
    tsLog::entry("AGT sw-update-timer event");
    checkForUpdate_dialog(false);
}

void AppDelegate::stopUpdateTimer() {
    std::lock_guard lock(timerMutex_);
    if (!update_timer_) return;
    tsLog::entry("AGT sw-update-timer canceled");
    update_timer_->cancel();
    update_timer_.reset();
}

}  // namespace kelvane::agent
