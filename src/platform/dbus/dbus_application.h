#pragma once
// The agent as a desktop application on the session bus: org.freedesktop.Application on the
// agent's own object. The widget hands a clicked link to Open; the desktop (or anyone) may
// Activate it. Both reach the agent's URL handling, which brings up the main application.
//
// Kept apart from the agent's service on purpose: opening a link makes nobody the agent's
// client, so the main application keeps receiving the agent's callbacks.

#include <functional>
#include <string>
#include <vector>

#include "platform/dbus/bus_connection.h"

namespace kelvane::platform::dbus {

inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

class DbusApplication {
  public:
    // Runs on the bus thread: hop onto the agent's main queue. Activate hands over no URLs.
    using OpenURLs = std::function<void(std::vector<std::string> urls)>;
    DbusApplication(BusConnection& bus, const std::string& path, const OpenURLs& open);
    ~DbusApplication();
    DbusApplication(const DbusApplication&) = delete;
    DbusApplication& operator=(const DbusApplication&) = delete;

  private:
    BusConnection& bus_;
    BusConnection::Id object_ = 0;
};

}  // namespace kelvane::platform::dbus
