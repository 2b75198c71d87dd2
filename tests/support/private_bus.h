#pragma once
// A private D-Bus daemon for a test: started in a temporary folder of its own, ended (and the
// folder removed) when the object goes. A session bus by default; a bus configured like the
// system bus (anyone may own names and call anything) for the helper's tests.
//
//     kelvane::testing::PrivateBus bus;                    // dbus-daemon --session
//     auto connection = platform::dbus::BusConnection::atAddress(bus.address());
//     ChildProcess agent({kAgent, "--desktop", "dbus"}, bus.environment());
//
// A bus that cannot start (no dbus-daemon installed) throws: the test fails, it never skips.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::testing {

class PrivateBus {
  public:
    enum class Kind { Session, System };
    explicit PrivateBus(Kind kind = Kind::Session);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The environment a program needs to find this bus: DBUS_SESSION_BUS_ADDRESS (or
    // DBUS_SYSTEM_BUS_ADDRESS) on top of this process's own environment.
    std::vector<std::string> environment() const;
    // Points this process's own DBUS_*_BUS_ADDRESS at the bus (for in-process connections).
    void exportAddress() const;

  private:
    Kind kind_;
    std::filesystem::path folder_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace kelvane::testing
