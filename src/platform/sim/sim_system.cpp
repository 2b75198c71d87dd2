/*
 * Implements the simulated computer's paths, system facts, defaults and bundle information.
 * SimPaths places each absolute path of the usual layout under the sandbox root. SimSystemInfo
 * derives platform capabilities from the recorded OS version string. SimDefaults keeps stored and
 * registered values behind one mutex, and when another program changes a value it notifies the
 * follower on the dispatcher's main queue.
 */
#include "platform/sim/sim_system.h"

#include <cstdio>

#include "foundation/dispatch/dispatch.h"

namespace kelvane::platform::sim {

std::filesystem::path SimPaths::under(std::string_view absolute) const {
    // relative_path drops the leading "/", which matters because appending an absolute path would
    // replace root_: "/tmp/KelvaneReport" under root "/sandbox" becomes
    // "/sandbox/tmp/KelvaneReport".
    return root_ / std::filesystem::path(absolute).relative_path();
}

std::filesystem::path SimPaths::eventLogDirectory() const {
    return under("/Users/Shared/Tessaro/Kelvane/Logs");
}
std::filesystem::path SimPaths::eventLogFile() const {
    return eventLogDirectory() / "kelvane.log";
}

std::filesystem::path SimPaths::smartHistoryDirectory(std::string_view bundleName) const {
    return under("/Users/Shared/Tessaro") / std::string(bundleName) / "SMARTlog";
}

std::filesystem::path SimPaths::driveDatabaseDirectory(std::string_view bundleName) const {
    return under("/Users/Shared/Tessaro") / std::string(bundleName) / "driveDatabase";
}

std::filesystem::path SimPaths::widgetDataFile() const {
    return under("/Users/Shared/Library/Group Containers/QX7T4D8821.com.tessaro.Kelvane/data.json");
}

std::filesystem::path SimPaths::reportFolder() const {
    return under("/tmp/KelvaneReport");
}
std::filesystem::path SimPaths::reportArchive() const {
    return under("/tmp/KelvaneReport.zip");
}
std::filesystem::path SimPaths::serviceManagerLogFile() const {
    return under("/private/var/log/com.apple.xpc.launchd/launchd.log");
}
std::filesystem::path SimPaths::systemLogFile() const {
    return under("/var/log/system.log");
}

bool SimSystemInfo::hasBrokenBridgeIdentify() const {
    int major = 0, minor = 0;
    // A version with only a major number leaves minor at 0. So "10.13.6" gives true, "10.12" gives
    // false, "11" gives true, and a string with no leading number gives false.
    if (std::sscanf(facts_.osProductVersion.c_str(), "%d.%d", &major, &minor) < 1) return false;
    return major > 10 || (major == 10 && minor >= 13);
}

bool SimSystemInfo::hasWidgetHost() const {
    int major = 0;
    // A version string with no leading number counts as new enough: "14.2" and "abc" both give
    // true, while "10.15" gives false.
    if (std::sscanf(facts_.osProductVersion.c_str(), "%d", &major) < 1) return true;
    return major >= 11;
}

void SimDefaults::registerDefaults(const Dictionary& values) {
    std::lock_guard lock(mutex_);
    merge(registered_, values);
}

std::optional<Value> SimDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return storedOrRegistered(stored_, registered_, key);
}

void SimDefaults::set(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    stored_.insert_or_assign(std::string(key), std::move(value));
}

void SimDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Only the stored layer changes; any value registered for the key stays in registered_.
    if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
}

void SimDefaults::followExternalChanges(dispatch::Dispatcher& dispatcher, std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    dispatcher_ = &dispatcher;
    // The callback is held through a shared_ptr, so a call already posted keeps it alive after
    // stopFollowingChanges resets follower_.
    follower_ = std::make_shared<std::function<void()>>(std::move(changed));
}

void SimDefaults::stopFollowingChanges() {
    std::lock_guard lock(mutex_);
    dispatcher_ = nullptr;
    follower_.reset();
}

void SimDefaults::changeFromOutside(std::string_view key, std::optional<Value> value) {
    std::lock_guard lock(mutex_);
    if (value)
        stored_.insert_or_assign(std::string(key), std::move(*value));
    else if (auto it = stored_.find(key); it != stored_.end())
        stored_.erase(it);
    // The follower runs later on the main queue rather than inline under the lock, and only while
    // both a dispatcher and a follower are set.
    if (dispatcher_ && follower_) dispatcher_->mainQueue()->async([follower = follower_] { (*follower)(); });
}

Dictionary SimDefaults::registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

Dictionary SimDefaults::stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

std::optional<Value> SimBundleInfo::value(std::string_view key) const {
    if (auto v = find(info_, key)) return *v;
    return std::nullopt;
}

}  // namespace kelvane::platform::sim
