/*
 * Derives the per-user layout from environment lookups, with the home folder as the base for XDG
 * defaults, and gives the fixed layout for the system service. Getenv is injected so that tests
 * can supply an environment. The named folders and files are plain paths under the five base
 * folders chosen at construction; nothing here creates them.
 */
#include "platform/linux/linux_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absoluteVariable(const LinuxPaths::Getenv& getenv, const char* name) {
    auto value = getenv(name);
    // Unset, empty or relative values are all ignored, so XDG_STATE_HOME=state falls back to the
    // default under home.
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

fs::path homeDirectory(const LinuxPaths::Getenv& getenv, unsigned uid) {
    if (auto home = absoluteVariable(getenv, "HOME")) return *home;
    // When HOME is not usable, the password database's home folder is used.
    if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_dir) return entry->pw_dir;
    // With neither HOME nor a password entry, uid 1000 gets /tmp/kelvane-home-1000.
    return fs::path("/tmp") / ("kelvane-home-" + std::to_string(uid));
}

}  // namespace

LinuxPaths::LinuxPaths(fs::path state, fs::path logs, fs::path config, fs::path cache, fs::path temporary)
    : state_(std::move(state)),
      logs_(std::move(logs)),
      config_(std::move(config)),
      cache_(std::move(cache)),
      temporary_(std::move(temporary)) {}

LinuxPaths LinuxPaths::forUser(const Getenv& getenv, unsigned uid) {
    auto home = homeDirectory(getenv, uid);
    auto base = [&](const char* variable, const char* fallback) {
        // Each base folder gets "kelvane" appended. With HOME=/home/u and XDG_CONFIG_HOME unset,
        // the config folder is /home/u/.config/kelvane.
        return absoluteVariable(getenv, variable).value_or(home / fallback) / "kelvane";
    };
    // Report files go to a folder of the user's own: a fixed name in the shared /tmp could be
    // taken or linked elsewhere by another user.
    fs::path temporary;
    if (auto runtime = absoluteVariable(getenv, "XDG_RUNTIME_DIR")) {
        temporary = *runtime / "kelvane";
    } else {
        // Without XDG_RUNTIME_DIR and TMPDIR, uid 1000 gets /tmp/kelvane-1000. The uid keeps one
        // user's folder apart from another's.
        temporary = absoluteVariable(getenv, "TMPDIR").value_or("/tmp") / ("kelvane-" + std::to_string(uid));
    }
    auto state = base("XDG_STATE_HOME", ".local/state");
    // Logs live inside the state folder, as ~/.local/state/kelvane/logs by default.
    return LinuxPaths(state, state / "logs", base("XDG_CONFIG_HOME", ".config"),
                      base("XDG_CACHE_HOME", ".cache"), temporary);
}

LinuxPaths LinuxPaths::forCurrentUser() {
    return forUser(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        ::getuid());
}

LinuxPaths LinuxPaths::forSystem() {
    return LinuxPaths("/var/lib/kelvane", "/var/log/kelvane", "/etc/kelvane", "/var/cache/kelvane",
                      "/run/kelvane");
}

fs::path LinuxPaths::smartHistoryDirectory(std::string_view bundleName) const {
    return state_ / std::string(bundleName) / "SMARTlog";
}

fs::path LinuxPaths::driveDatabaseDirectory(std::string_view bundleName) const {
    return cache_ / std::string(bundleName) / "driveDatabase";
}

fs::path LinuxPaths::defaultsFile(std::string_view bundleName) const {
    return config_ / (std::string(bundleName) + ".json");
}

}  // namespace kelvane::platform::linux_
