#pragma once
// The Ipc service on D-Bus: a listener exports its service's object and owns its bus name; each
// new caller (by unique name) becomes a connection the core accepts; each caller's requests run
// on a serial queue of its own, so a slow request never holds up the bus or another caller;
// notifications the core posts become the service's signals.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/dispatch/dispatch.h"
#include "platform/dbus/bus_connection.h"
#include "platform/dbus/bus_service.h"
#include "platform/ipc.h"

namespace kelvane::platform::dbus {

class DbusIpc : public Ipc {
  public:
    // `serviceLost` hears (once, on the bus thread) that a listener could not own its bus name.
    DbusIpc(BusConnection& bus, dispatch::Dispatcher& dispatcher,
            std::function<void(const std::string& problem)> serviceLost);
    ~DbusIpc() override;

    // For a service this system knows (the agent's, the helper's); throws std::invalid_argument otherwise.
    std::unique_ptr<IpcListener> makeListener(const std::string& serviceName) override;
    // Emits the signal that stands for the notification on the object of a listening service.
    void postNotification(const std::string& name) override;
    // Emits a signal of the service's own (one that stands for no notification) on the object of
    // every listening service that declares it; nothing while none listens.
    void emitServiceSignal(const std::string& member, const Array& arguments);

    BusConnection& bus() { return bus_; }

  private:
    friend class BusListener;
    void listening(const BusService& service, BusConnection::Id object);
    void stoppedListening(const BusService& service);

    BusConnection& bus_;
    dispatch::Dispatcher& dispatcher_;
    std::function<void(const std::string&)> serviceLost_;
    std::mutex mutex_;
    std::map<const BusService*, BusConnection::Id> objects_;
};

}  // namespace kelvane::platform::dbus
