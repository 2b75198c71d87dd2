#pragma once
// Where the system keeps its files on Linux. A user's processes (the agent, the tools) follow
// the XDG base directories; the privileged helper, which runs as a system service, uses the FHS
// places. The table is in docs/linux-paths.md.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace kelvane::platform::linux_ {

class LinuxPaths : public Paths {
  public:
    using Getenv = std::function<std::optional<std::string>(const char* name)>;

    // A user's layout from the environment (XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
    // XDG_RUNTIME_DIR, HOME, TMPDIR); `uid` names the private temporary folder.
    static LinuxPaths forUser(const Getenv& getenv, unsigned uid);
    static LinuxPaths forCurrentUser();
    // The system service's layout under /var and /run.
    static LinuxPaths forSystem();

    std::filesystem::path eventLogDirectory() const override { return logs_; }
    std::filesystem::path eventLogFile() const override { return eventLogDirectory() / "kelvane.log"; }
    std::filesystem::path smartHistoryDirectory(std::string_view bundleName) const override;
    std::filesystem::path driveDatabaseDirectory(std::string_view bundleName) const override;
    std::filesystem::path widgetDataFile() const override { return state_ / "widget" / "data.json"; }
    std::filesystem::path reportFolder() const override { return temporary_ / "KelvaneReport"; }
    std::filesystem::path reportArchive() const override { return temporary_ / "KelvaneReport.zip"; }
    // systemd keeps its log in the journal, which the report's collectors read instead.
    std::filesystem::path serviceManagerLogFile() const override { return {}; }
    // The kernel's messages as the system logger keeps them: what the I/O error scan reads when
    // there is no journal.
    std::filesystem::path systemLogFile() const override { return "/var/log/kern.log"; }

    // The saved defaults (settings) of the program with this bundle name.
    std::filesystem::path defaultsFile(std::string_view bundleName) const;

    const std::filesystem::path& stateDirectory() const { return state_; }
    const std::filesystem::path& configDirectory() const { return config_; }
    const std::filesystem::path& cacheDirectory() const { return cache_; }
    const std::filesystem::path& temporaryDirectory() const { return temporary_; }

  private:
    LinuxPaths(std::filesystem::path state, std::filesystem::path logs, std::filesystem::path config,
               std::filesystem::path cache, std::filesystem::path temporary);

    std::filesystem::path state_, logs_, config_, cache_, temporary_;
};

}  // namespace kelvane::platform::linux_
