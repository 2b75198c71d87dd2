#pragma once
// A service's listener on the bus (see DbusIpc).

#include <map>
#include <memory>

#include "platform/dbus/dbus_ipc.h"

namespace kelvane::platform::dbus {

class BusListener : public IpcListener {
  public:
    BusListener(DbusIpc& ipc, const BusService& service, dispatch::Dispatcher& dispatcher,
                std::function<void(const std::string&)> serviceLost);
    ~BusListener() override;
    void setAcceptHandler(AcceptHandler accept) override { accept_ = std::move(accept); }
    // Exports the object and owns the bus name.
    void resume() override;

  private:
    struct Client;
    void serve(BusCall call, const BusReply& reply);
    Client& clientFor(const std::string& sender);

    DbusIpc& ipc_;
    const BusService& service_;
    dispatch::Dispatcher& dispatcher_;
    std::function<void(const std::string&)> serviceLost_;
    AcceptHandler accept_;
    BusConnection::Id object_ = 0, departures_ = 0;
    // Bus thread only.
    std::map<std::string, std::unique_ptr<Client>> clients_;
};

}  // namespace kelvane::platform::dbus
