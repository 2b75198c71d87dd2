// The main application on a Linux desktop: found through its desktop entry in the XDG data
// folders, running when its bus name is owned on a private session bus or its program runs,
// opened by D-Bus activation or by its Exec line run without a shell.

#include "platform/desktop_dbus/desktop_entry_workspace.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dbus/bus_connection.h"
#include "private_bus.h"

namespace kelvane::platform::desktop_dbus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// Both the bus name that is checked and owned, and the stem of the desktop file name.
constexpr const char* kApplication = "com.tessaro.Kelvane";

struct WorkspaceTest : ::testing::Test {
    // The process id and the test name keep each test's entries apart from other tests and runs.
    fs::path folder =
        fs::temp_directory_path() / ("kelvane-workspace-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The space in "share dir" shows up as %20 in urlForApplication's file URL.
    fs::path applications = folder / "share dir/applications";
    kelvane::testing::PrivateBus bus;
    // The workspace's own connection to the private bus that the application joins later in one
    // test.
    std::unique_ptr<dbus::BusConnection> agentBus = dbus::BusConnection::atAddress(bus.address());
    // spawned is only pushed to and read under this mutex, because the spawn callback and the test
    // thread both use it.
    std::mutex mutex;
    std::vector<Words> spawned;

    void SetUp() override { fs::create_directories(applications); }
    void TearDown() override { fs::remove_all(folder); }

    void writeEntry(const std::string& body) {
        std::ofstream(applications / (std::string(kApplication) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Kelvane\n"
            << body;
    }
    // A workspace that records what it would run.
    DesktopEntryWorkspace recordingWorkspace() {
        DesktopEntryWorkspace::Settings settings;
        // The first folder does not exist, so the lookup has to go on to the second one.
        settings.applicationFolders = {folder / "empty/applications", applications};
        // Replaces real launching: the arguments are recorded, success is reported, and no process
        // starts.
        settings.spawn = [this](const Words& arguments) {
            std::lock_guard lock(mutex);
            spawned.push_back(arguments);
            return true;
        };
        return DesktopEntryWorkspace(agentBus.get(), settings);
    }
    Words onlySpawned() {
        std::lock_guard lock(mutex);
        // One recorded launch, or an empty list if there were none or more than one, so an extra
        // launch fails the comparison.
        return spawned.size() == 1 ? spawned.front() : Words{};
    }
};

TEST_F(WorkspaceTest, AnApplicationWithoutAnEntryIsNotInstalled) {
    auto workspace = recordingWorkspace();
    EXPECT_EQ(workspace.urlForApplication(kApplication), std::nullopt);
    EXPECT_FALSE(workspace.openApplication(kApplication));
    EXPECT_FALSE(workspace.isApplicationRunning(kApplication));
    // Hidden=true makes the entry count as absent, so it still has no URL and nothing is launched.
    writeEntry("Exec=kelvane\nHidden=true\n");  // deleted by the person
    EXPECT_EQ(workspace.urlForApplication(kApplication), std::nullopt);
    EXPECT_TRUE(spawned.empty());
}

TEST_F(WorkspaceTest, AnEntryIsOpenedByItsExecLineSplitWithoutAShell) {
    // The Exec line quotes a path that holds a space, and it carries ";" and touch, which must
    // arrive as plain words.
    writeEntry("Exec=\"" + (folder / "bin dir/kelvane").string() + "\" --from-agent %U ; touch " +
               (folder / "pwned").string() + "\n");
    auto workspace = recordingWorkspace();
    EXPECT_EQ(workspace.urlForApplication(kApplication),
              "file://" + folder.string() + "/share%20dir/applications/com.tessaro.Kelvane.desktop");
    EXPECT_TRUE(workspace.openApplication(kApplication));
    EXPECT_EQ(onlySpawned(), (Words{(folder / "bin dir/kelvane").string(), "--from-agent", ";", "touch",
                                    (folder / "pwned").string()}));
    // No file appears, since the words are only recorded and no shell ever reads them.
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

TEST_F(WorkspaceTest, AnActivatableEntryIsActivatedOnTheBusAndRunsWhileItsNameIsOwned) {
    // The Exec program does not exist, so the open before the quit can only succeed through the
    // bus.
    writeEntry("Exec=kelvane-not-installed\nDBusActivatable=true\n");
    auto workspace = recordingWorkspace();
    EXPECT_FALSE(workspace.isApplicationRunning(kApplication));

    // The main application on the bus: it owns its name and records its activations.
    auto application = dbus::BusConnection::atAddress(bus.address());
    std::atomic<int> activations{0};
    // Activate takes an a{sv} named platform_data and answers with nothing; each call is counted.
    application->exportObject("/com/tessaro/Kelvane", {{"org.freedesktop.Application",
                                                        {{"Activate",
                                                          "a{sv}",
                                                          {"platform_data"},
                                                          "",
                                                          {},
                                                          [&](dbus::BusCall, dbus::BusReply reply) {
                                                              ++activations;
                                                              reply.answer({});
                                                          }}},
                                                        {}}});
    // Owning the well-known name is what makes isApplicationRunning true here.
    application->requestName(kApplication);

    EXPECT_TRUE(workspace.isApplicationRunning(kApplication));
    EXPECT_TRUE(workspace.openApplication(kApplication));
    EXPECT_EQ(activations.load(), 1);
    // Activation worked, so the Exec line was never used.
    EXPECT_TRUE(spawned.empty());

    // Dropping the connection releases the name on the bus.
    application.reset();  // it quits: activation fails, the Exec line is tried
    EXPECT_FALSE(workspace.isApplicationRunning(kApplication));
    EXPECT_TRUE(workspace.openApplication(kApplication));
    EXPECT_EQ(onlySpawned(), Words{"kelvane-not-installed"});
}

TEST_F(WorkspaceTest, AStartedProgramRunsUntilItEnds) {
    // The stand-in application: a script that writes its arguments and its process id, then waits.
    const auto program = folder / "bin dir/kelvane";
    fs::create_directories(program.parent_path());
    const auto record = folder / "arguments.txt";
    // The script writes to a .part file and then renames it, so the test never reads a
    // half-written record.
    std::ofstream(program) << "#!/usr/bin/env python3\n"
                              "import os, sys, time\n"
                              "with open(sys.argv[1] + '.part', 'w') as f:\n"
                              "    f.write(str(os.getpid()) + '\\n' + '\\n'.join(sys.argv[1:]))\n"
                              "os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
                              "time.sleep(60)\n";
    // owner_all makes the script executable for the launch.
    fs::permissions(program, fs::perms::owner_all);
    // %U adds nothing, and "two words" stays one argument because it is quoted.
    writeEntry("Exec=\"" + program.string() + "\" \"" + record.string() + "\" \"two words\" %U\n");
    DesktopEntryWorkspace::Settings settings;
    settings.applicationFolders = {applications};
    // With no spawn in the settings, the workspace launches programs itself.
    DesktopEntryWorkspace workspace(agentBus.get(), settings);  // runs programs for real

    EXPECT_FALSE(workspace.isApplicationRunning(kApplication));
    ASSERT_TRUE(workspace.openApplication(kApplication));
    for (auto end = std::chrono::steady_clock::now() + 20s;
         !fs::exists(record) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    std::ifstream in(record);
    pid_t pid = 0;
    in >> pid;
    std::stringstream rest;
    rest << in.rdbuf();
    // The record holds the process id line, then each argument on its own line.
    EXPECT_EQ(rest.str(), "\n" + record.string() + "\ntwo words");
    // No bus name is owned here, so running can only come from the started program.
    EXPECT_TRUE(workspace.isApplicationRunning(kApplication));

    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    bool stopped = false;
    for (auto end = std::chrono::steady_clock::now() + 20s;
         !stopped && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
        stopped = !workspace.isApplicationRunning(kApplication);
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace kelvane::platform::desktop_dbus
