#pragma once
// The desktop services of a Linux session over D-Bus: the tray item with its menu and the
// notifications, on a session-bus connection of their own served by its own bus thread.

#include <memory>
#include <string>

#include "platform/desktop_dbus/dbus_status_item.h"
#include "platform/desktop_dbus/freedesktop_notifications.h"

namespace kelvane::platform::desktop_dbus {

class DbusDesktop {
  public:
    // post runs a task on the agent's main queue; log writes an event-log line. iconThemePath
    // is where the tray finds the icons when they are not installed in the system's themes
    // (empty: the system's); `pixmaps` holds them as pixels, for trays that draw those.
    // Throws dbus::BusError when the session bus cannot be reached.
    DbusDesktop(const PostToMain& post, const LogLine& log, std::string iconThemePath,
                IconPixmapFolder pixmaps = {});
    ~DbusDesktop();
    DbusDesktop(const DbusDesktop&) = delete;
    DbusDesktop& operator=(const DbusDesktop&) = delete;

    StatusBar& statusBar() { return *statusBar_; }
    UserNotifications& notifications() { return *notifications_; }

  private:
    std::shared_ptr<dbus::BusLoop> loop_;
    std::unique_ptr<DbusStatusBar> statusBar_;
    std::unique_ptr<FreedesktopNotifications> notifications_;
};

}  // namespace kelvane::platform::desktop_dbus
