// `cmake --install` as a packager and a person run it: every file in its FHS place under the
// prefix (and under DESTDIR when one is given), and the files the desktop reads — the systemd
// user unit, the D-Bus activation file, the desktop entry — naming the installed programs.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "file_text.h"
#include "platform/dbus/bus_connection.h"
#include "private_bus.h"
#include "run_program.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

using kelvane::testing::fileText;

// Matches only a whole line. Wrapping both the text and the line in newlines finds Type=dbus as a
// line of its own but not inside Type=dbusx, and the first and last lines need no special case.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

// All tests in a process share one folder, deleted after each test; every install lands under it,
// the staged /usr install included.
struct InstallTest : ::testing::Test {
    fs::path folder = fs::temp_directory_path() / ("kelvane-install-" + std::to_string(::getpid()));
    void TearDown() override { fs::remove_all(folder); }

    // Installs the build under `prefix`, staged below `destdir` when it is not empty; the
    // folder the prefix ends up in.
    fs::path install(const std::string& prefix, const std::string& destdir) {
        // The cmake call runs through env so DESTDIR is set for that one process only, leaving
        // this test's own environment unchanged.
        std::vector<std::string> argv{"/usr/bin/env"};
        if (!destdir.empty()) argv.push_back("DESTDIR=" + destdir);
        for (const char* arg : {KELVANE_CMAKE, "--install", KELVANE_BUILD_DIR, "--prefix"})
            argv.push_back(arg);
        argv.push_back(prefix);
        auto run = runProgram(argv);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        // With DESTDIR the files land at DESTDIR followed by the prefix without its leading slash;
        // for prefix /usr and destdir .../staging that is .../staging/usr.
        return destdir.empty() ? fs::path(prefix) : fs::path(destdir) / fs::path(prefix).relative_path();
    }
};

// Runs the same checks for a plain prefix and for a /usr install staged in a folder. The generated
// files must name programs by the prefix they will run from, never by the staging folder.
TEST_F(InstallTest, PutsEachFileInItsPlaceAndNamesTheInstalledPrograms) {
    struct Case {
        std::string prefix, destdir;
    } cases[] = {
        {(folder / "prefix").string(), ""},       // a person's own prefix
        {"/usr", (folder / "staging").string()},  // a package staged for /usr
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + " in " + c.destdir);
        const fs::path root = install(c.prefix, c.destdir);
        // bin is the path the installed files must mention, built from the prefix alone, while
        // root is where the files were actually written; the two differ in the staged case.
        const fs::path bin = fs::path(c.prefix) / "bin";
        for (const char* program :
             {"kelvane-agent", "kelvane", "kelvane-probe", "kelvane-widget", "kelvane-app"})
            EXPECT_TRUE(fs::is_regular_file(root / "bin" / program)) << program;
        // The badge tool runs at build time only and must not be installed.
        EXPECT_FALSE(fs::exists(root / "bin/kelvane-logo-badges")) << "a build-time tool only";

        const auto unit = fileText(root / "lib/systemd/user/kelvane-agent.service");
        EXPECT_TRUE(hasLine(unit, "Type=dbus")) << unit;
        EXPECT_TRUE(hasLine(unit, "BusName=com.tessaro.Kelvane.Agent")) << unit;
        // The unit must start the agent from its final installed path with --platform linux.
        EXPECT_TRUE(hasLine(unit, "ExecStart=" + (bin / "kelvane-agent").string() + " --platform linux"))
            << unit;
        EXPECT_TRUE(hasLine(unit, "WantedBy=default.target")) << unit;

        // The D-Bus activation file names the same bus name, the same command and the systemd
        // unit, so the bus can start the agent through systemd when its name is called.
        const auto activation = fileText(root / "share/dbus-1/services/com.tessaro.Kelvane.Agent.service");
        EXPECT_TRUE(hasLine(activation, "Name=com.tessaro.Kelvane.Agent")) << activation;
        EXPECT_TRUE(hasLine(activation, "Exec=" + (bin / "kelvane-agent").string() + " --platform linux"));
        EXPECT_TRUE(hasLine(activation, "SystemdService=kelvane-agent.service")) << activation;

        const auto entry = fileText(root / "share/applications/com.tessaro.Kelvane.Widget.desktop");
        EXPECT_TRUE(hasLine(entry, "Exec=" + (bin / "kelvane-widget").string())) << entry;
        EXPECT_TRUE(hasLine(entry, "Icon=com.tessaro.Kelvane.Widget")) << entry;

        const auto app = fileText(root / "share/applications/com.tessaro.Kelvane.desktop");
        EXPECT_TRUE(hasLine(app, "Exec=" + (bin / "kelvane-app").string() + " %U")) << app;
        EXPECT_TRUE(hasLine(app, "Icon=com.tessaro.Kelvane")) << app;
        // DBusActivatable=true makes the desktop start the application by calling its bus name,
        // which is why the matching activation file below must exist and name kelvane-app.
        EXPECT_TRUE(hasLine(app, "DBusActivatable=true")) << app;
        // The bus starts the window by the entry's name when the desktop activates it.
        const auto window = fileText(root / "share/dbus-1/services/com.tessaro.Kelvane.service");
        EXPECT_TRUE(hasLine(window, "Name=com.tessaro.Kelvane")) << window;
        EXPECT_TRUE(hasLine(window, "Exec=" + (bin / "kelvane-app").string())) << window;

        // Icons go under the hicolor scalable theme, in its apps, status and devices sections.
        const fs::path icons = root / "share/icons/hicolor/scalable";
        for (const char* icon :
             {"apps/com.tessaro.Kelvane.svg", "apps/com.tessaro.Kelvane.Widget.svg", "status/MenuIcon.svg",
              "status/MenuIconYellow.svg", "devices/InternalDrive.svg"})
            EXPECT_TRUE(fs::is_regular_file(icons / icon)) << icon;
        const fs::path logos = root / "share/kelvane/SMART Drive Company Logos";
        // The logo folder must exist and hold at least one entry; its contents are not listed one
        // by one.
        EXPECT_TRUE(fs::is_directory(logos) && !fs::is_empty(logos));
        for (const char* pixels : {"MenuIcon.argb", "MenuIconYellow.argb"})
            EXPECT_TRUE(fs::is_regular_file(root / "share/kelvane/tray" / pixels)) << pixels;
    }
}

TEST_F(InstallTest, TheInstalledUnitPassesSystemdsOwnCheck) {
    // Installed for real (no staging), so the programs the unit names exist where it says.
    const fs::path root = install((folder / "prefix").string(), "");
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    // systemd-analyze is given a fresh runtime folder of its own, and --man=no keeps it from
    // checking man pages, so only the unit itself is judged.
    auto run = runProgram({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime.string(), "/usr/bin/systemd-analyze",
                           "verify", "--user", "--man=no",
                           (root / "lib/systemd/user/kelvane-agent.service").string()});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    // Exit status 0 alone is not enough: any text on standard error fails the test, so warnings
    // count too.
    EXPECT_EQ(run.standardError, "") << "systemd read the unit with complaints";
    // The agent must also start from its installed place and answer --help.
    auto help = runProgram({(root / "bin/kelvane-agent").string(), "--help"});
    EXPECT_EQ(help.exitStatus, 0) << help.standardError;
}

// Sets environment variables for as long as it lives; a private bus started meanwhile passes
// them on to the programs it starts.
class ScopedEnvironment {
  public:
    // Records each variable's earlier value, or nullopt when it was unset, before overwriting it,
    // so the destructor can tell which variables to restore and which to remove.
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
        for (auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Each recorded variable goes back to its earlier value, or is removed when it had none.
    ~ScopedEnvironment() {
        for (auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Nothing starts the agent here; the client's call must make the bus start it from the installed
// activation file.
TEST_F(InstallTest, ACallToTheAgentStartsItThroughItsActivationFile) {
    const fs::path root = install((folder / "prefix").string(), "");
    const fs::path home = folder / "home";
    fs::create_directories(home);
    // The bus finds services under XDG_DATA_DIRS; the agent it starts keeps its files at home.
    ScopedEnvironment environment({{"XDG_DATA_DIRS", (root / "share").string()},
                                   {"HOME", home.string()},
                                   {"XDG_STATE_HOME", (home / "state").string()},
                                   {"XDG_CACHE_HOME", (home / "cache").string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()}});
    // The private bus starts after the environment is set, so it inherits XDG_DATA_DIRS and finds
    // the installed activation files.
    testing::PrivateBus bus;
    // DBUS_SESSION_BUS_ADDRESS is given to the client alone through env, so it talks only to the
    // private bus.
    std::vector<std::string> argv{"/usr/bin/env",
                                  "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                  (root / "bin/kelvane").string(),
                                  "--timeout",
                                  "30",
                                  "version"};
    auto version = runProgram(argv);

    auto connection = platform::dbus::BusConnection::atAddress(bus.address());
    // The agent's process id is read and the agent signalled before any assertion, so a failed
    // expectation still leaves no agent running.
    const auto agent = connection->processIdOf("com.tessaro.Kelvane.Agent");
    if (agent) ::kill(*agent, SIGTERM);
    EXPECT_EQ(version.exitStatus, 0) << version.standardError;
    EXPECT_NE(version.standardOutput, "");
    ASSERT_TRUE(agent) << "no agent owns its name on the bus";
    // Signal 0 only tests whether the process exists; 200 polls of 50 ms give the agent up to ten
    // seconds to end.
    for (int i = 0; i < 200 && ::kill(*agent, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(::kill(*agent, 0), 0) << "the activated agent did not end with SIGTERM";
}

// Starts the window through its bus name, then checks that a second start hands over and ends,
// leaving the first window the owner of the name.
TEST_F(InstallTest, TheWindowStartsThroughItsActivationFileAndStaysOne) {
    const fs::path root = install((folder / "prefix").string(), "");
    const fs::path home = folder / "home";
    fs::create_directories(home);
    // The offscreen Qt platform lets the window run without a display.
    ScopedEnvironment environment({{"XDG_DATA_DIRS", (root / "share").string()},
                                   {"HOME", home.string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"XDG_STATE_HOME", (home / "state").string()},
                                   {"QT_QPA_PLATFORM", "offscreen"}});
    testing::PrivateBus bus;
    auto connection = platform::dbus::BusConnection::atAddress(bus.address());
    // As the desktop (or the agent) opens a DBusActivatable entry: the bus starts the window.
    const auto activated = connection->callAndWait(
        {"com.tessaro.Kelvane", "/com/tessaro/Kelvane", "org.freedesktop.Application"}, "Activate",
        {Value(Dictionary{})}, std::chrono::seconds(30));
    const auto window = connection->processIdOf("com.tessaro.Kelvane");
    EXPECT_TRUE(activated.ok()) << activated.errorMessage;
    ASSERT_TRUE(window) << "no window owns the application's name";

    // A second start hands over to the first and ends.
    auto second =
        runProgram({"/usr/bin/timeout", "30", "/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                    (root / "bin/kelvane-app").string()});
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    // The owner of the name is unchanged, so the second start did not take over the name.
    EXPECT_EQ(connection->processIdOf("com.tessaro.Kelvane"), window);
    ::kill(*window, SIGTERM);
    // Waits up to ten seconds for the window to end; unlike the agent test, this one does not
    // check whether it did.
    for (int i = 0; i < 200 && ::kill(*window, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace kelvane
