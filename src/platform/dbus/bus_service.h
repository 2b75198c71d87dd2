#pragma once
// How a service of this system appears on a bus: its well-known name, its object and the
// interface it serves (each method with the selector the core knows it by), and the object and
// interface its clients export for the calls it makes back to them.

#include <string>
#include <vector>

namespace kelvane::platform::dbus {

struct BusServiceMethod {
    std::string selector;  // the core's name of the operation
    std::string member;    // its D-Bus name
    std::string inSignature;
    std::vector<std::string> inNames;
    std::string outSignature;
    std::vector<std::string> outNames;
    // Whether the caller's answer waits for the service even when the method returns nothing:
    // for a service that checks the caller first, so that a refusal reaches the caller as an
    // error. Otherwise such a call is acknowledged on arrival.
    bool answeredByService = false;
};

struct BusServiceSignal {
    std::string notification;  // the core's notification name, or "" for a signal of its own
    std::string member;
    std::string signature;
    std::vector<std::string> names;
};

struct BusService {
    std::string serviceName;  // the core's name of the service
    std::string busName;
    std::string path;
    std::string interface;
    std::vector<BusServiceMethod> methods;
    std::vector<BusServiceSignal> signals;
    // The clients' side: callbacks the service makes to the newest client.
    std::string clientPath;
    std::string clientInterface;
    std::vector<BusServiceMethod> clientMethods;

    const BusServiceMethod* methodForSelector(const std::string& selector) const;
    const BusServiceMethod* clientMethodForSelector(const std::string& selector) const;
};

// The agent's service on the session bus.
const BusService& agentBusService();
// The privileged helper's service on the system bus.
const BusService& helperBusService();

}  // namespace kelvane::platform::dbus
