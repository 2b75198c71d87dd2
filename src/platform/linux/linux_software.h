#pragma once
// The software side of a Linux computer: who is at the console (the user the agent runs for),
// the machine's name and release, the agent's defaults in a JSON file under the user's config
// folder, and the bundle information compiled into the program.
//
// The desktop services (tray item, notifications, opening applications, the widget host, IPC)
// are kept in memory until their desktop integrations exist: the agent works with them as on
// any computer, the user simply does not see them yet.

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/defaults.h"
#include "platform/linux/file_change_watch.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/linux_system_log.h"
#include "platform/memory/desktop_recorders.h"
#include "platform/memory/in_process_ipc.h"
#include "platform/memory/scripted_processes.h"
#include "platform/system_info.h"

namespace kelvane::platform::linux_ {

// UID_MIN of a login.defs file: the first user id that useradd gives a person. 1000, the
// value the shadow tools assume, when the file or the setting is missing or unreadable.
std::uint32_t firstOrdinaryUidFrom(const std::filesystem::path& loginDefs);

class LinuxSystemInfo : public SystemInfo {
  public:
    explicit LinuxSystemInfo(std::filesystem::path loginDefs = "/etc/login.defs")
        : loginDefs_(std::move(loginDefs)) {}
    std::string computerName() const override;
    // The user the process runs for; the per-user agent runs in that user's session.
    std::optional<ConsoleUserInfo> consoleUser() const override;
    // VERSION_ID of os-release; "" when unknown.
    std::string osProductVersion() const override;
    std::string processName() const override;
    // Linux runs no binary translated for another processor behind the program's back.
    std::optional<std::int32_t> processTranslated() const override { return 0; }
    // Ordinary users start at UID_MIN of login.defs; accounts below it belong to the system.
    std::uint32_t firstOrdinaryUid() const override { return firstOrdinaryUidFrom(loginDefs_); }

  private:
    std::filesystem::path loginDefs_;
};

// Defaults kept as one JSON object in a file; every change rewrites it atomically. A file that
// cannot be read or parsed is left alone (and reported once) and the defaults start empty.
// Another program (the settings window) may change the file too: a change reads the file again
// before it writes, so it never puts back what the other program replaced, and a follower of
// external changes hears of each one that changed a value.
class JsonFileDefaults : public Defaults {
  public:
    explicit JsonFileDefaults(std::filesystem::path file);
    ~JsonFileDefaults() override;
    void registerDefaults(const Dictionary& values) override;
    std::optional<Value> object(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void remove(std::string_view key) override;
    void followExternalChanges(dispatch::Dispatcher& dispatcher, std::function<void()> changed) override;
    void stopFollowingChanges() override;
    const std::string& loadProblem() const { return loadProblem_; }

  private:
    // Reads the file again; true when the stored values changed.
    bool reloadLocked();
    void save();
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary stored_, registered_;
    std::string loadProblem_;
    bool writable_ = true;
    dispatch::Dispatcher* dispatcher_ = nullptr;
    std::unique_ptr<FileChangeWatch> watch_;
};

class CompiledBundleInfo : public BundleInfo {
  public:
    std::optional<Value> value(std::string_view key) const override;
};

struct LinuxSoftware {
    LinuxSoftware();
    LinuxPaths paths;
    LinuxSystemInfo systemInfo;
    CompiledBundleInfo bundleInfo;
    JsonFileDefaults defaults;
    memory::RecordingStatusBar statusBar;
    memory::RecordingNotifications notifications;
    memory::RecordingWorkspace workspace{{}};
    memory::RecordingWidgetCenter widgetCenter;
    memory::InProcessIpc ipc;
    memory::ScriptedProcesses processes;
    LinuxSystemLog systemLog;
};

}  // namespace kelvane::platform::linux_
