/*
 * Checks that LinuxPaths builds every per-user and system location from an injected environment
 * lookup, so no test reads the real process environment. Per-user paths fall back to XDG defaults
 * under HOME, absolute XDG variables replace those defaults, and report files go to a folder named
 * after the uid under /tmp unless XDG_RUNTIME_DIR is set. The system instance takes no environment
 * and uses /var and /run.
 */
#include "platform/linux/linux_paths.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvane::platform::linux_ {
namespace {

// The map is captured by value, so the returned lookup keeps its own copy after the argument is
// gone; a name missing from the map gives nullopt, just as an unset variable would.
LinuxPaths::Getenv environment(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

TEST(LinuxPaths, XdgDefaultsUnderHome) {
    auto paths = LinuxPaths::forUser(environment({{"HOME", "/home/ana"}}), 1000);
    EXPECT_EQ(paths.eventLogFile(), "/home/ana/.local/state/kelvane/logs/kelvane.log");
    EXPECT_EQ(paths.smartHistoryDirectory("Kelvane Agent"),
              "/home/ana/.local/state/kelvane/Kelvane Agent/SMARTlog");
    EXPECT_EQ(paths.driveDatabaseDirectory("Kelvane Agent"),
              "/home/ana/.cache/kelvane/Kelvane Agent/driveDatabase");
    EXPECT_EQ(paths.widgetDataFile(), "/home/ana/.local/state/kelvane/widget/data.json");
    EXPECT_EQ(paths.defaultsFile("Kelvane Agent"), "/home/ana/.config/kelvane/Kelvane Agent.json");
    // The uid passed to forUser, 1000, appears in the folder name: /tmp/kelvane-1000.
    EXPECT_EQ(paths.reportFolder(), "/tmp/kelvane-1000/KelvaneReport");
    EXPECT_EQ(paths.reportArchive(), "/tmp/kelvane-1000/KelvaneReport.zip");
}

TEST(LinuxPaths, XdgVariablesWinWhenAbsolute) {
    auto paths = LinuxPaths::forUser(environment({{"HOME", "/home/ana"},
                                                  {"XDG_STATE_HOME", "/s"},
                                                  {"XDG_CONFIG_HOME", "/c"},
                                                  {"XDG_CACHE_HOME", "relative/cache"},
                                                  {"XDG_RUNTIME_DIR", "/run/user/1000"}}),
                                     1000);
    EXPECT_EQ(paths.eventLogDirectory(), "/s/kelvane/logs");
    EXPECT_EQ(paths.configDirectory(), "/c/kelvane");
    // A relative value is ignored, as the base-directory rules ask.
    EXPECT_EQ(paths.cacheDirectory(), "/home/ana/.cache/kelvane");
    // With XDG_RUNTIME_DIR set, /tmp/kelvane-1000 becomes /run/user/1000/kelvane.
    EXPECT_EQ(paths.reportArchive(), "/run/user/1000/kelvane/KelvaneReport.zip");
}

TEST(LinuxPaths, SystemServiceUsesVarAndRun) {
    auto paths = LinuxPaths::forSystem();
    EXPECT_EQ(paths.eventLogFile(), "/var/log/kelvane/kelvane.log");
    EXPECT_EQ(paths.driveDatabaseDirectory("KelvaneHelper"),
              "/var/cache/kelvane/KelvaneHelper/driveDatabase");
    EXPECT_EQ(paths.reportFolder(), "/run/kelvane/KelvaneReport");
}

}  // namespace
}  // namespace kelvane::platform::linux_
