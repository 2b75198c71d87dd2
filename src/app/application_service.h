#pragma once
// One Kelvane window per session. The window owns the application's bus name
// "com.tessaro.Kelvane" and serves org.freedesktop.Application at /com/tessaro/Kelvane, so the
// desktop (its entry says DBusActivatable=true), the agent and a second start all reach the one
// window and raise it instead of opening another. A request arrives as the Qt signal `raise` on
// the thread that owns the object.

#include <string>
#include <vector>

#include <QObject>

#include "platform/dbus/bus_connection.h"

namespace kelvane::app {

inline constexpr const char* kApplicationBusName = "com.tessaro.Kelvane";
inline constexpr const char* kApplicationObjectPath = "/com/tessaro/Kelvane";

// Owns the application's name; false when another window owns it already.
bool claimApplicationName(platform::dbus::BusConnection& bus);

// Asks the window that owns the name to show itself: Open with the links handed to this start,
// else Activate. Empty on success, else why it did not answer.
std::string raiseRunningWindow(platform::dbus::BusConnection& bus, const std::vector<std::string>& links);

class ApplicationService : public QObject {
    Q_OBJECT
  public:
    // Exports the object on `bus`, which must outlive this object.
    explicit ApplicationService(platform::dbus::BusConnection& bus, QObject* parent = nullptr);
    ~ApplicationService() override;

  Q_SIGNALS:
    // The desktop or a second start wants the window in front.
    void raise();

  private:
    platform::dbus::BusConnection& bus_;
    platform::dbus::BusConnection::Id object_ = 0;
};

}  // namespace kelvane::app
