#pragma once
// The privileged helper's side of the simulated computer: the original layout under the sandbox
// root, launchctl and kextload as scripted programs (each call recorded, with the argument
// vector it would have run), the console user as the one account with a home, and the
// applications the fixture lists installed at "/Applications/NAME.app" (NAME: the last part of
// the identifier).

#include <functional>
#include <mutex>
#include <set>

#include "platform/authority.h"
#include "platform/helper_system.h"
#include "platform/system_info.h"

namespace kelvane::platform::sim {

class SimHelperSystem : public HelperSystem {
  public:
    SimHelperSystem(Processes& processes, const SystemInfo& system, std::set<std::string> applications,
                    std::function<void(int status)> exitProcess);
    const HelperPlaces& places() const override { return places_; }
    void enableAgent(std::int32_t uid) override;
    ProcessResult loadAgentJob(bool load, std::int32_t uid) override;
    void loadDriver(const std::string& driverPath) override;
    std::optional<UserAccount> account(std::int64_t uid) const override;
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const override;
    void exitProcess(int status) override;

    // The macOS layout of the helper's places.
    static HelperPlaces originalPlaces();

  private:
    Processes& processes_;
    const SystemInfo& system_;
    std::set<std::string> applications_;
    std::function<void(int)> exitProcess_;
    HelperPlaces places_ = originalPlaces();
};

// An authority that says yes to everything but the actions it is told to refuse, and records
// every question (action, caller's process id).
class ScriptedAuthority : public Authority {
  public:
    explicit ScriptedAuthority(std::set<std::string> refused = {}) : refused_(std::move(refused)) {}
    bool checkAuthorization(const std::string& actionId, const IpcConnection& caller) override;
    std::vector<std::string> questions() const;

  private:
    std::set<std::string> refused_;
    mutable std::mutex mutex_;
    std::vector<std::string> questions_;
};

}  // namespace kelvane::platform::sim
