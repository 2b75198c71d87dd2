#pragma once
// What the privileged helper does to the computer outside its own process: the places it
// installs the agent and itself to, the per-user service manager that starts and stops the
// agent, the SAT SMART driver, and the user database. Every path here is one of the computer's
// own layout (the simulated computer puts it under its sandbox root).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace kelvane::platform {

struct HelperPlaces {
    std::string installedAgentJob;         // the agent's job description, installed
    std::string installedAgentProgram;     // the agent program, installed
    std::string agentJobInBundle;          // the job description inside an agent bundle (bundle-relative)
    std::string daemonJob;                 // the helper's own job description
    std::string daemonProgram;             // the helper's own program
    std::vector<std::string> driverPaths;  // where the SAT SMART driver may be, in order
    std::string supportFolder;             // the product's shared support folder
    std::string temporaryFolders;  // searched recursively for the product's bundle folders; "" for none
    std::vector<std::string> searchFolders;  // searched for the product's names; "~" is the user's home
};

struct UserAccount {
    std::string name;
    std::string home;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

class HelperSystem {
  public:
    virtual ~HelperSystem() = default;
    virtual const HelperPlaces& places() const = 0;
    // Allows the agent to run in the user's session; the outcome does not matter.
    virtual void enableAgent(std::int32_t uid) = 0;
    // Starts ("bootstrap") or stops ("bootout") the agent in the user's session; the output is
    // what the service manager said on standard output and error.
    virtual ProcessResult loadAgentJob(bool load, std::int32_t uid) = 0;
    // Loads the SAT SMART driver found at `driverPath`; the outcome is not looked at.
    virtual void loadDriver(const std::string& driverPath) = 0;
    virtual std::optional<UserAccount> account(std::int64_t uid) const = 0;
    // Where the application with this identifier is installed; nullopt when it is not.
    virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const = 0;
    // Ends the helper's process with this status once the current request is done.
    virtual void exitProcess(int status) = 0;
};

}  // namespace kelvane::platform
