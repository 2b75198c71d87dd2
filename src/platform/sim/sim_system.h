#pragma once
// The simulated computer's software facts: where files live (the original layout under a
// sandbox root), who sits at the console, the program's defaults and bundle information.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/defaults.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace kelvane::platform::sim {

class SimPaths : public Paths {
  public:
    explicit SimPaths(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path eventLogDirectory() const override;
    std::filesystem::path eventLogFile() const override;
    std::filesystem::path smartHistoryDirectory(std::string_view bundleName) const override;
    std::filesystem::path driveDatabaseDirectory(std::string_view bundleName) const override;
    std::filesystem::path widgetDataFile() const override;
    std::filesystem::path reportFolder() const override;
    std::filesystem::path reportArchive() const override;
    // The original's lines say "/tmp", wherever the sandbox root puts it.
    std::string reportFolderForLog() const override { return "/tmp"; }
    std::string archiveFolderForLog() const override { return "/tmp"; }
    std::filesystem::path serviceManagerLogFile() const override;
    std::filesystem::path systemLogFile() const override;
    const std::filesystem::path& root() const { return root_; }

  private:
    // An absolute path of the original layout, placed under the sandbox root.
    std::filesystem::path under(std::string_view absolute) const;
    std::filesystem::path root_;
};

struct SimSystemFacts {
    std::string computerName;
    std::optional<ConsoleUserInfo> consoleUser;
    std::string osProductVersion;
    std::string processName;
    std::optional<std::int32_t> processTranslated;
};

class SimSystemInfo : public SystemInfo {
  public:
    explicit SimSystemInfo(SimSystemFacts facts) : facts_(std::move(facts)) {}
    std::string computerName() const override { return facts_.computerName; }
    std::optional<ConsoleUserInfo> consoleUser() const override { return facts_.consoleUser; }
    std::string osProductVersion() const override { return facts_.osProductVersion; }
    // The simulated computer is the original platform, versions and faults included.
    bool hasBrokenBridgeIdentify() const override;
    // Widgets arrived with release 11.0; an unknown version counts as a current one.
    bool hasWidgetHost() const override;
    std::string processName() const override { return facts_.processName; }
    std::optional<std::int32_t> processTranslated() const override { return facts_.processTranslated; }

  private:
    SimSystemFacts facts_;
};

// In-memory defaults, thread-safe. Another program's change is played with changeFromOutside.
class SimDefaults : public Defaults {
  public:
    explicit SimDefaults(Dictionary stored = {}) : stored_(std::move(stored)) {}
    void registerDefaults(const Dictionary& values) override;
    std::optional<Value> object(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void remove(std::string_view key) override;
    void followExternalChanges(dispatch::Dispatcher& dispatcher, std::function<void()> changed) override;
    void stopFollowingChanges() override;
    Dictionary registered() const;
    Dictionary stored() const;  // what was set, without the registered values

    // Another program stores `value` under `key` (nullopt: removes it), and the follower hears of it.
    void changeFromOutside(std::string_view key, std::optional<Value> value);

  private:
    mutable std::mutex mutex_;
    Dictionary stored_;
    Dictionary registered_;
    dispatch::Dispatcher* dispatcher_ = nullptr;
    std::shared_ptr<std::function<void()>> follower_;
};

class SimBundleInfo : public BundleInfo {
  public:
    explicit SimBundleInfo(Dictionary info) : info_(std::move(info)) {}
    std::optional<Value> value(std::string_view key) const override;

  private:
    Dictionary info_;
};

}  // namespace kelvane::platform::sim
