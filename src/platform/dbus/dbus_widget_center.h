#pragma once
// Widgets on a Linux desktop reload when the agent asks them to on the session bus: the agent's
// WidgetsReload signal, with the kind of widget, emitted on its own object.

#include "platform/dbus/dbus_ipc.h"
#include "platform/desktop.h"

namespace kelvane::platform::dbus {

class DbusWidgetCenter : public WidgetCenter {
  public:
    explicit DbusWidgetCenter(DbusIpc& ipc) : ipc_(ipc) {}
    // Before the agent's service listens there is no object to emit on, and no widget could
    // have asked for its data yet: the request is dropped.
    void reloadTimelines(const std::string& kind) override;

  private:
    DbusIpc& ipc_;
};

}  // namespace kelvane::platform::dbus
