// Low-life alerts: a notification for a drive at or below the threshold, raised again at every
// check while it stays there and replacing its predecessor; the person's answer is logged. The
// wear-forecast alert, when switched on, goes the same way under its own category.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "agent/low_life_alert.h"
#include "agent/wear_forecast_alert.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

namespace {
constexpr double kAlertDelaySeconds = 0.1;
}  // namespace

void AppDelegate::checkLowLifeAlert(const Dictionary& record) {
    if (auto alert = lowLifeAlertFor(record, low_life_threshold_))
        raiseAlert(*alert, names::kLowLifeCategory);
}

void AppDelegate::checkWearForecastAlert(const Dictionary& record) {
    if (!wearForecastAlert_) return;
    if (auto alert = wearForecastAlertFor(DriveRecord::from(record), low_life_threshold_, dispatcher_.now()))
        raiseAlert(*alert, names::kWearForecastCategory);
}

void AppDelegate::raiseAlert(const LowLifeAlert& alert, const char* category) {
    platform::NotificationRequest request;
    request.identifier = alert.identifier;
    request.title = alert.title;
    request.subtitle = alert.subtitle;
    request.body = alert.body;
    request.userInfo = alert.userInfo;
    request.critical = alert.critical;
    if (notificationCentreHasCategories()) {
        request.categoryIdentifier = category;
        request.delaySeconds = kAlertDelaySeconds;
    } else {
        request.actionButtonTitle = names::kLowLifeInfoActionTitle;
    }
    platform_.notifications->add(std::move(request));
}

// The alert shows even while the agent is in front.
unsigned AppDelegate::willPresentNotification(const platform::NotificationRequest&) {
    return platform::kPresentBadge | platform::kPresentSound | platform::kPresentAlert;
}

// Whichever action the person chose, the answer is only recorded.
void AppDelegate::didReceiveNotificationResponse(const platform::NotificationResponse& response) {
    tsLog::entry(notificationResponseLogLine(response.userInfo));
}

}  // namespace kelvane::agent
