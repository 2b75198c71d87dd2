#pragma once
// Facts about the computer and the user at its console.

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane::platform {

struct ConsoleUserInfo {
    std::string name;
    std::uint32_t uid = 0;
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    virtual std::string computerName() const = 0;
    // nullopt when nobody can be determined at the console.
    virtual std::optional<ConsoleUserInfo> consoleUser() const = 0;
    // The operating system's product version ("14.2"); "" when unknown.
    virtual std::string osProductVersion() const = 0;
    // Whether the system is the one whose SMART drivers misreport IDENTIFY for a few bridged
    // models from release 10.13 on; those models then skip IDENTIFY. No other system has that fault.
    virtual bool hasBrokenBridgeIdentify() const { return false; }
    // Whether the system has a host for desktop widgets; the agent writes no widget data without one.
    virtual bool hasWidgetHost() const { return true; }
    // The name of the running process.
    virtual std::string processName() const = 0;
    // Whether the process runs translated for another processor; nullopt when the query fails.
    virtual std::optional<std::int32_t> processTranslated() const = 0;
    // The lowest user id of a person (rather than a system account) on this system.
    virtual std::uint32_t firstOrdinaryUid() const { return 501; }
};

}  // namespace kelvane::platform
