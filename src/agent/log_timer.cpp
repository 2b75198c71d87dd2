// The log timer: every five minutes (first at once) every drive of the table is read again, its
// record replaced (with its wear trend) and a history row written; then indicators and the
// alerts refresh.

#include <chrono>

#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

namespace {
constexpr auto kLogPeriod = std::chrono::seconds(300);
constexpr auto kLogLeeway = std::chrono::milliseconds(1);
}  // namespace

void AppDelegate::startLogTimer() {
    tsLog::entry("AGT data-log-timer start");
    log_timer_ = std::make_unique<dispatch::TimerSource>(dispatcher_);
    log_timer_->start(drive_q_, std::chrono::seconds(0), kLogPeriod, kLogLeeway, [this] {
        for (const auto& bsd : drivesDict_.keys()) {
            if (leaveAsleep(bsd)) continue;  // no command but CHECK POWER MODE, no row
            auto record = infoDrive(bsd);
            readStats_.noteRead(bsd, record, dispatcher_.now());
            if (!record) continue;  // the drive keeps its previous record and gets no row
            addWearTrend(*record);
            // A drive removed while it was being read stays removed.
            if (!drivesDict_.replaceIfPresent(bsd, *record)) continue;
            log_SMARTdata(*record);
            dispatcher_.mainQueue()->async([this, record = *record] {
                updateHealthIndicators();
                checkLowLifeAlert(record);
                checkWearForecastAlert(record);
            });
        }
        if (logPassFinished_) logPassFinished_();
    });
}

bool AppDelegate::leaveAsleep(const std::string& bsd) {
    const auto previous = drivesDict_.record(bsd);
    if (!previous || !sleepingDrives_ || !powerModeOf_ || !sleepingDrives_->asksPowerMode(*previous))
        return false;
    const auto decision = sleepingDrives_->beforeRead(bsd, powerModeOf_(bsd));
    if (decision.logLine) tsLog::entry(*decision.logLine);
    if (decision.read) return false;
    drivesDict_.replaceIfPresent(bsd, sleepingRecord(*previous, "standby"));
    return true;
}

void AppDelegate::addWearTrend(Dictionary& record) const {
    if (addWearTrend_) addWearTrend_(record, static_cast<std::int64_t>(low_life_threshold_));
}

void AppDelegate::log_SMARTdata(const Dictionary& record) {
    if (logSmartData_) logSmartData_(record);
}

}  // namespace kelvane::agent
