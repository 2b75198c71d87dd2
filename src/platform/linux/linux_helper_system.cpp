/*
 * Carries out the helper's system actions on Linux. It resolves users through the reentrant
 * password lookup, runs systemctl in a user's service manager for the agent unit, and finds or
 * loads the sg module through short-lived libkmod contexts. The constructor builds the fixed table
 * of places once, and it looks up the driver path at that moment.
 */
#include "platform/linux/linux_helper_system.h"

#include <libkmod.h>
#include <pwd.h>

#include <memory>

namespace kelvane::platform::linux_ {

namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";
constexpr const char* kAgentUnit = "kelvane-agent.service";
constexpr const char* kScsiGeneric = "sg";

// getpwuid_r fails when the entry's strings do not fit in the 8192-byte buffer. That failure, or a
// uid with no entry (`found` stays null), gives nullopt.
std::optional<UserAccount> accountOf(uid_t uid) {
    passwd entry{}, *found = nullptr;
    char buffer[8192];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
    return UserAccount{found->pw_name, found->pw_dir, found->pw_uid, found->pw_gid};
}

// Owns one libkmod context for a single call and releases it on every return path. The null
// arguments let libkmod choose its default directories, and a failed kmod_new leaves `ctx` null,
// which callers check.
struct KmodContext {
    kmod_ctx* ctx = kmod_new(nullptr, nullptr);
    ~KmodContext() {
        if (ctx) kmod_unref(ctx);
    }
};

}  // namespace

LinuxHelperSystem::LinuxHelperSystem(const std::filesystem::path& ownProgram,
                                     std::function<void(int status)> exitProcess)
    : exitProcess_(std::move(exitProcess)) {
    // The helper is installed as PREFIX/libexec/kelvane/kelvane-helper, its unit as
    // PREFIX/lib/systemd/system/kelvane-helper.service.
    const auto prefix = ownProgram.parent_path().parent_path().parent_path();
    // The lookup happens once, here. An empty result becomes an empty list, never a list holding
    // "".
    const auto driver = scsiGenericDriver();
    places_ = {
        "/etc/systemd/user/kelvane-agent.service",
        "/opt/kelvane/agent",
        "/lib/systemd/user/kelvane-agent.service",
        (prefix / "lib/systemd/system/kelvane-helper.service").string(),
        ownProgram.string(),
        driver.empty() ? std::vector<std::string>{} : std::vector<std::string>{driver},
        "/var/lib/kelvane/",
        "",
        {
            "/var/log/",
            "/var/lib/",
            "/var/cache/",
            "/run/",
            "/etc/",
            "~/.local/state/",
            "~/.local/share/",
            "~/.cache/",
            "~/.config/",
            "~/.config/autostart/",
            "~/.local/share/applications/",
        },
    };
}

std::string LinuxHelperSystem::scsiGenericDriver() {
    KmodContext kmod;
    if (!kmod.ctx) return {};
    kmod_module* module = nullptr;
    // No module of that name, or no context, gives "" at once.
    if (kmod_module_new_from_name(kmod.ctx, kScsiGeneric, &module) != 0 || !module) return {};
    // libkmod reports no file for a built-in module. In that case the /sys/module folder is used
    // instead, when it exists.
    const char* path = kmod_module_get_path(module);
    std::string found = path ? path : "";
    kmod_module_unref(module);
    // The error_code overload keeps a failed exists() from throwing, and a failure counts as
    // absent.
    std::error_code ec;
    if (found.empty() && std::filesystem::exists("/sys/module/sg", ec)) found = "/sys/module/sg";
    return found;
}

void LinuxHelperSystem::loadDriver(const std::string&) {
    KmodContext kmod;
    if (!kmod.ctx) return;
    kmod_module* module = nullptr;
    if (kmod_module_new_from_name(kmod.ctx, kScsiGeneric, &module) != 0 || !module) return;
    // KMOD_PROBE_IGNORE_LOADED means an sg module that is already present is not treated as an
    // error.
    kmod_module_probe_insert_module(module, KMOD_PROBE_IGNORE_LOADED, nullptr, nullptr, nullptr, nullptr);
    kmod_module_unref(module);
}

ProcessResult LinuxHelperSystem::systemctl(std::int32_t uid, const std::string& verb) {
    auto user = accountOf(static_cast<uid_t>(uid));
    // An unknown uid yields status 1 and a message, and systemctl is not run.
    if (!user) return {1, "no user with id " + std::to_string(uid)};
    // `--machine NAME@` sends the verb to that user's own service manager rather than to the
    // system one.
    return processes_.run(kSystemctl, {"--user", "--machine", user->name + "@", verb, kAgentUnit});
}

void LinuxHelperSystem::enableAgent(std::int32_t uid) {
    systemctl(uid, "enable");
}

ProcessResult LinuxHelperSystem::loadAgentJob(bool load, std::int32_t uid) {
    return systemctl(uid, load ? "start" : "stop");
}

std::optional<UserAccount> LinuxHelperSystem::account(std::int64_t uid) const {
    // A uid_t holds 32 bits here, so values outside 0..4294967295, for example -1 or 4294967296,
    // give nullopt before the cast could wrap.
    if (uid < 0 || uid > 0xFFFFFFFFll) return std::nullopt;
    return accountOf(static_cast<uid_t>(uid));
}

void LinuxHelperSystem::exitProcess(int status) {
    // When no callback was given, nothing happens and the process keeps running.
    if (exitProcess_) exitProcess_(status);
}

}  // namespace kelvane::platform::linux_
