#pragma once
// Notifications on a Linux desktop through org.freedesktop.Notifications. A drive's new alert
// replaces its earlier one (the id the server gave it goes back as replaces_id); the subtitle
// and body make the notification's body; the category's actions become its buttons; a
// critical request gets urgency critical. The person's answer (ActionInvoked, or the
// notification dismissed) reaches the delegate on the main queue. A desktop without a
// notification server costs one log line until one answers again.
//
// One Notify per drive is on its way at a time: a newer alert of the drive waits for the
// server's id of the earlier one (so it can replace it) and takes the place of any alert that
// was waiting before it. When the agent stops, what is on its way is given a moment to arrive.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/desktop.h"
#include "platform/desktop_dbus/bus_types.h"

namespace kelvane::platform::dbus {
struct BusLoop;
}

namespace kelvane::platform::desktop_dbus {

class FreedesktopNotifications : public UserNotifications {
  public:
    FreedesktopNotifications(std::shared_ptr<dbus::BusLoop> loop, PostToMain post, LogLine log,
                             std::string appIcon);
    // Waits up to a second for notifications still on their way, then lets go of the server.
    ~FreedesktopNotifications() override;

    void setDelegate(UserNotificationsDelegate* delegate) override;
    void setCategories(std::vector<NotificationCategory> categories) override;
    void add(NotificationRequest request) override;

    struct State;

  private:
    std::shared_ptr<dbus::BusLoop> loop_;
    std::shared_ptr<State> state_;
    std::vector<NotificationCategory> categories_;
    std::string appIcon_;
};

}  // namespace kelvane::platform::desktop_dbus
