#pragma once
// The tray item exported as org.kde.StatusNotifierItem at /StatusNotifierItem under a name of
// its own, and registered with the desktop's org.kde.StatusNotifierWatcher (again whenever a
// watcher appears). A desktop without a watcher has no tray: that is logged once and the agent
// goes on. Lives on the bus thread.

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <string>

#include "platform/desktop_dbus/tray_state.h"

namespace kelvane::platform::desktop_dbus {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

class StatusNotifierObject {
  public:
    StatusNotifierObject(sdbus::IConnection& connection, std::shared_ptr<TrayState> state, LogLine log);
    const std::string& serviceName() const { return serviceName_; }
    // Tell the tray what changed (bus thread).
    void iconChanged();
    void pixelsChanged();  // a frame of the pulse: the icons' pixels alone
    void statusChanged(const std::string& status);

  private:
    void registerWithWatcher();

    sdbus::IConnection& connection_;
    std::shared_ptr<TrayState> state_;
    LogLine log_;
    std::string serviceName_;
    std::unique_ptr<sdbus::IObject> object_;
    std::unique_ptr<sdbus::IProxy> watcher_;
    std::unique_ptr<sdbus::IProxy> bus_;
    bool loggedNoWatcher_ = false;
};

}  // namespace kelvane::platform::desktop_dbus
