#pragma once
// The system's polkit authority, asked over its D-Bus interface (org.freedesktop.PolicyKit1)
// about the caller of a bus connection, named by its unique bus name so polkit itself finds out
// who that is. The person may be asked to authenticate; the answer can take that long.

#include <chrono>

#include "platform/authority.h"
#include "platform/dbus/bus_connection.h"

namespace kelvane::platform::dbus {

class PolkitAuthority : public Authority {
  public:
    explicit PolkitAuthority(BusConnection& systemBus,
                             std::chrono::milliseconds timeout = std::chrono::minutes(5))
        : bus_(systemBus), timeout_(timeout) {}
    // False (a refusal) when the caller is not on the bus, polkit is not there or says no.
    bool checkAuthorization(const std::string& actionId, const IpcConnection& caller) override;

  private:
    BusConnection& bus_;
    std::chrono::milliseconds timeout_;
};

}  // namespace kelvane::platform::dbus
