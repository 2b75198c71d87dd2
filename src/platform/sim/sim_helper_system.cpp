/*
 * Implements the simulated helper system by passing its launchctl and kextload calls to a
 * Processes object, which records each argument vector and supplies the scripted result. Account
 * lookups are answered from the SystemInfo, and application lookups from the set of installed
 * bundle identifiers given at construction. Each instance copies its places from originalPlaces()
 * when it is constructed. ScriptedAuthority keeps a mutex-guarded log of every authorization
 * question and answers each one from a fixed set of refused actions.
 */
#include "platform/sim/sim_helper_system.h"

namespace kelvane::platform::sim {

namespace {

constexpr const char* kLaunchctl = "/bin/launchctl";
constexpr const char* kKextload = "/sbin/kextload";
constexpr const char* kAgentName = "Kelvane Agent";
constexpr std::uint32_t kStaffGroup = 20;

}  // namespace

// The paths are matched to HelperPlaces by position, so reordering or inserting an entry moves
// paths into the wrong members; the entries in inner braces fill members that hold more than one
// path.
HelperPlaces SimHelperSystem::originalPlaces() {
    return {
        "/Library/LaunchAgents/com.tessaro.KelvaneAgent.plist",
        "/Library/PrivilegedHelperTools/Kelvane Agent.app",
        "/Contents/Resources/com.tessaro.KelvaneAgent.plist",
        "/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist",
        "/Library/PrivilegedHelperTools/com.tessaro.KelvaneHelper",
        {"/System/Library/Extensions/SATSMARTDriver.kext", "/Library/Extensions/SATSMARTDriver.kext"},
        "/Library/Application Support/Kelvane/",
        "/private/var/folders/",
        {
            "/Library/Logs/DiagnosticReports/Retired/",
            "/Library/Logs/DiagnosticReports/",
            "/Library/Logs/CrashReporter/",
            "/Library/Logs/HangReporter/",
            "/Library/Logs/",
            "~/Library/Logs/DiagnosticReports/Retired/",
            "~/Library/Logs/DiagnosticReports/",
            "~/Library/Logs/CrashReporter/",
            "~/Library/Saved Application State/",
            "~/Library/Application Support/",
            "~/Library/Caches/",
            "~/Library/WebKit/",
            "~/Library/HTTPStorages/",
            "~/Library/Preferences/",
            "~/Library/Logs/",
            "~/Library/Group Containers/",
            "/Users/Shared/Tessaro/",
        },
    };
}

SimHelperSystem::SimHelperSystem(Processes& processes, const SystemInfo& system,
                                 std::set<std::string> applications,
                                 std::function<void(int status)> exitProcess)
    : processes_(processes),
      system_(system),
      applications_(std::move(applications)),
      exitProcess_(std::move(exitProcess)) {}

void SimHelperSystem::enableAgent(std::int32_t uid) {
    // Asks launchctl to enable the agent's service in the user's GUI domain, so uid 501 gives
    // "gui/501/" followed by the agent name; the process result is discarded.
    processes_.run(kLaunchctl, {"enable", "gui/" + std::to_string(uid) + "/" + kAgentName});
}

// Bootstraps or boots out the installed agent job in the user's GUI domain. Unlike enableAgent,
// this returns the scripted result, so callers can see a failure.
ProcessResult SimHelperSystem::loadAgentJob(bool load, std::int32_t uid) {
    return processes_.run(kLaunchctl, {load ? "bootstrap" : "bootout", "gui/" + std::to_string(uid),
                                       places_.installedAgentJob});
}

void SimHelperSystem::loadDriver(const std::string& driverPath) {
    processes_.run(kKextload, {driverPath});
}

std::optional<UserAccount> SimHelperSystem::account(std::int64_t uid) const {
    auto user = system_.consoleUser();
    // Only the console user has an account, so any other uid, or the absence of a console user,
    // yields nothing; the home is always /Users/NAME and the group is kStaffGroup.
    if (!user || user->uid != uid) return std::nullopt;
    return UserAccount{user->name, "/Users/" + user->name, user->uid, kStaffGroup};
}

std::optional<std::string> SimHelperSystem::applicationPath(const std::string& bundleIdentifier) const {
    if (!applications_.contains(bundleIdentifier)) return std::nullopt;
    // The app name is whatever follows the last dot, so "com.example.Mail" gives
    // "/Applications/Mail.app". Without a dot, rfind returns npos, npos + 1 wraps to 0, and the
    // whole identifier becomes the name.
    return "/Applications/" + bundleIdentifier.substr(bundleIdentifier.rfind('.') + 1) + ".app";
}

void SimHelperSystem::exitProcess(int status) {
    // Without an exit callback nothing happens and control returns to the caller.
    if (exitProcess_) exitProcess_(status);
}

bool ScriptedAuthority::checkAuthorization(const std::string& actionId, const IpcConnection& caller) {
    std::lock_guard lock(mutex_);
    // Each question is recorded as "ACTION PID", for example "install 4321", before the answer is
    // decided, so refused questions are logged too.
    questions_.push_back(actionId + " " + std::to_string(caller.processIdentifier()));
    return !refused_.contains(actionId);
}

std::vector<std::string> ScriptedAuthority::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

}  // namespace kelvane::platform::sim
