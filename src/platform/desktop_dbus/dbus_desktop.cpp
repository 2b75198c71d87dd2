/*
 * Builds the desktop services on one session bus connection driven by a BusLoop, which the status
 * bar and the notifications share.
 */
#include "platform/desktop_dbus/dbus_desktop.h"

#include "platform/dbus/bus_loop.h"

namespace kelvane::platform::desktop_dbus {

namespace {

// The icon that stands for Kelvane in a notification: the warning form of its panel icon.
constexpr const char* kNotificationIcon = "MenuIconYellow";

std::shared_ptr<dbus::BusLoop> startSessionBusLoop() {
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& e) {
        // A connection failure becomes a dbus::BusError that keeps the sdbus error's name.
        throw dbus::BusError(e.getName(), "cannot reach the session bus: " + e.getMessage());
    }
    auto loop = std::make_shared<dbus::BusLoop>(std::move(connection));
    // The loop is already running before any service is built on it.
    loop->start();
    return loop;
}

}  // namespace

DbusDesktop::DbusDesktop(const PostToMain& post, const LogLine& log, std::string iconThemePath,
                         IconPixmapFolder pixmaps)
    : loop_(startSessionBusLoop()),
      statusBar_(
          std::make_unique<DbusStatusBar>(loop_, post, log, std::move(iconThemePath), std::move(pixmaps))),
      notifications_(std::make_unique<FreedesktopNotifications>(loop_, post, log, kNotificationIcon)) {}

DbusDesktop::~DbusDesktop() {
    notifications_.reset();
    statusBar_.reset();
    // Both services are destroyed while the loop still runs; only after that is the loop stopped.
    loop_->stop();
}

}  // namespace kelvane::platform::desktop_dbus
