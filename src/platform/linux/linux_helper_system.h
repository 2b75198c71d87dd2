#pragma once
// The privileged helper's side of a Linux computer. The agent runs as a systemd user service of
// each user ("kelvane-agent.service"): starting and stopping it is a start or stop in that
// user's service manager (systemctl --user --machine USER@), enabling it the enable there. An
// agent bundle is a folder laid out as an installation prefix (bin/kelvane-agent,
// lib/systemd/user/kelvane-agent.service); it is installed as a whole under /opt/kelvane/agent
// and its unit into /etc/systemd/user, where every user's manager finds it. The SAT SMART
// driver is the kernel's SCSI generic driver ("sg"), loaded through libkmod. Users come from the
// password database. The removal searches the places where the product leaves files: the
// user's XDG folders and the system folders of the helper.

#include <filesystem>
#include <functional>

#include "platform/helper_system.h"
#include "platform/linux/spawned_processes.h"

namespace kelvane::platform::linux_ {

class LinuxHelperSystem : public HelperSystem {
  public:
    // `ownProgram`: the helper's program (its unit is found beside it in the installation);
    // `exitProcess`: ends the run with a status.
    LinuxHelperSystem(const std::filesystem::path& ownProgram, std::function<void(int status)> exitProcess);
    const HelperPlaces& places() const override { return places_; }
    void enableAgent(std::int32_t uid) override;
    ProcessResult loadAgentJob(bool load, std::int32_t uid) override;
    void loadDriver(const std::string& driverPath) override;
    std::optional<UserAccount> account(std::int64_t uid) const override;
    // Linux has no registry of applications by identifier: the main application is a desktop
    // entry of the user, which the removal's search finds by name.
    std::optional<std::string> applicationPath(const std::string&) const override { return std::nullopt; }
    void exitProcess(int status) override;

    // Where the kernel keeps the SCSI generic driver: its module file, or its folder under
    // /sys/module when it is built in or loaded; "" when this kernel has none.
    static std::string scsiGenericDriver();

  private:
    ProcessResult systemctl(std::int32_t uid, const std::string& verb);

    HelperPlaces places_;
    SpawnedProcesses processes_;
    std::function<void(int)> exitProcess_;
};

}  // namespace kelvane::platform::linux_
