// The agent on a private session bus with a recording notification server and a recording
// tray watcher of ours: the alerts it sends, the menu a tray reads, the answers it hears.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "machine_fixture.h"
#include "platform/dbus/bus_connection.h"
#include "private_bus.h"
#include "recording_desktop.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The agent program and the machine fixture come from paths set at build time.
const std::string kAgent = KELVANE_AGENT_BINARY;
const fs::path kLowLife = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines/low-life.json";

struct DesktopOnBusTest : ::testing::Test {
    // The process id and the test name keep each test's root apart.
    fs::path root =
        fs::temp_directory_path() / ("kelvane-desktop-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The log path under root that logText and waitForLog read.
    fs::path log = root / "Users/Shared/Tessaro/Kelvane/Logs/kelvane.log";
    PrivateBus bus;
    // Clears anything left over from an earlier run of the same test.
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }

    std::vector<std::string> agentArguments(std::vector<std::string> extra) {
        // The base command line: the temporary root, the fixture machine, and the dbus desktop;
        // extra options go after it.
        std::vector<std::string> argv{kAgent,      "--root", root.string(), "--machine", kLowLife.string(),
                                      "--desktop", "dbus"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    // A log that does not exist yet reads as empty, so waitForLog simply keeps polling.
    std::string logText() {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Checks the whole log every 50 ms until the text appears or the limit passes.
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 20s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms))
            if (logText().find(text) != std::string::npos) return true;
        return false;
    }
    // busctl on the private bus; its standard output.
    std::string busctl(std::vector<std::string> arguments) {
        // --address points busctl at the private bus instead of the user's session bus; "--" ends
        // busctl's own options.
        std::vector<std::string> argv{"/usr/bin/busctl", "--user", "--address=" + bus.address(), "--"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // A nonzero exit fails the test, but the output is still returned to the caller.
        auto result = runToEnd(argv, bus.environment(), 20s);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        return result.standardOutput;
    }
};

// The two spaces after the colon belong to the expected text.
const std::string kWornTitle = "WARNING:  4% Drive life remaining";
const std::string kWornBody = "Model:  Samsung SSD 860 EVO 500GB\nSerial: S3Z1NB0K123456A";
const std::string kCrossedTitle = "WARNING:  3% Drive life remaining";

TEST_F(DesktopOnBusTest, AlertsGoToTheNotificationServerAndReplaceTheDrivesEarlierOne) {
    RecordingNotificationServer server(bus.address());
    // Virtual time, run for 601 s, fits passes at 0, 300 and 600 s into one quick run.
    auto run = runToEnd(agentArguments({"--virtual-time", "--run-for", "601"}), bus.environment(), 60s);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;

    std::vector<ReceivedNotify> worn, crossed;
    // Sorts each notification by its summary: the crossing alert, or the worn drive's alerts.
    for (const auto& n : server.received()) (n.summary == kCrossedTitle ? crossed : worn).push_back(n);
    // Passes at 0, 300 and 600 s; a pass may overtake the server's answer, and then only the
    // newest alert of the drive goes out once the answer is in.
    ASSERT_GE(worn.size(), 2u);
    EXPECT_EQ(worn[0].summary, kWornTitle);
    EXPECT_EQ(worn[0].body, kWornBody);
    EXPECT_EQ(worn[0].appName, "Kelvane");
    EXPECT_EQ(worn[0].actions, (std::vector<std::string>{"low_life_info", "Info"}));
    EXPECT_EQ(worn[0].urgency, 1);
    // The first alert replaces nothing; every later alert for the drive carries its id, so the
    // server replaces it.
    EXPECT_EQ(worn[0].replacesId, 0u);
    for (std::size_t i = 1; i < worn.size(); ++i) {
        EXPECT_EQ(worn[i].summary, kWornTitle);
        EXPECT_EQ(worn[i].replacesId, worn[0].id) << "alert " << i << " piles up instead of replacing";
    }
    // The other drive gets its own notification, with its own id, and does not replace the worn
    // drive's.
    ASSERT_EQ(crossed.size(), 1u) << "the internal drive crosses the threshold at 450 s";
    EXPECT_EQ(crossed[0].replacesId, 0u);
    EXPECT_NE(crossed[0].id, worn[0].id);

    // No tray on this bus: said once, and the agent went on.
    const auto text = logText();
    const std::string noTray = "AGT no tray on this desktop";
    ASSERT_NE(text.find(noTray), std::string::npos) << text;
    // A second search, starting just after the first hit, must find nothing, so the line was
    // logged once.
    EXPECT_EQ(text.find(noTray, text.find(noTray) + 1), std::string::npos) << text;
}

TEST_F(DesktopOnBusTest, TrayReadsTheMenuAndTheActionIsLogged) {
    RecordingNotificationServer server(bus.address());
    // With a watcher on the bus, the agent registers a tray item.
    RecordingWatcher watcher(bus.address());
    ChildProcess agent(agentArguments({}), bus.environment());
    ASSERT_TRUE(watcher.waitForItem()) << agent.standardError();
    ASSERT_TRUE(server.waitForCount(1)) << agent.standardError();
    // The item's service is the bus name it registered under; busctl addresses the item through
    // it.
    const auto service = watcher.items().at(0);

    // The first pass has read every drive: the worn one is low, the tray item asks for attention.
    EXPECT_EQ(
        busctl({"get-property", service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Status"}),
        "s \"NeedsAttention\"\n");
    EXPECT_EQ(busctl({"get-property", service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                      "AttentionIconName"}),
              "s \"MenuIconYellow\"\n");
    const auto layout =
        busctl({"call", service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"});
    // Each item's properties come in name order: "icon-name" before "label".
    std::vector<std::string> inOrder{"\"NSStatusAvailableFlat\"",
                                     "\"APPLE SSD AP0512Q (6%)\"",
                                     "\"NSStatusPartiallyAvailableFlat\"",
                                     "\"Samsung SSD 860 EVO 500GB (4%)\"",
                                     "\"Serial Number: S3Z1NB0K123456A\"",
                                     "\"NSStatusNone\"",
                                     "\"ST2000DM008-2FR102\""};
    // Each search starts at the previous hit, so the texts must appear in this order.
    std::size_t at = 0;
    for (const auto& text : inOrder) {
        auto found = layout.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing or out of order in\n" << layout;
        at = found;
    }

    const auto id = server.received().at(0).id;
    // Acts as the person clicking Info on the first alert; the agent must log the response with
    // the drive's details.
    server.invokeAction(id, "low_life_info");
    EXPECT_TRUE(
        waitForLog("AGT didReceiveNotificationResponse  vols: Transfer  bsd: disk2  model: Samsung SSD 860 "
                   "EVO 500GB  sn: S3Z1NB0K123456A  drive life: 4"))
        << logText();
    EXPECT_EQ(agent.stop(), 0) << agent.standardError();
    // With a watcher present, the no-tray line must never appear.
    EXPECT_EQ(logText().find("AGT no tray on this desktop"), std::string::npos);
}

TEST_F(DesktopOnBusTest, ThePulseSendsIconFramesWhileADriveIsLowAndStopsWithIt) {
    // The worn external SSD is unplugged four seconds in; the internal drive is not low yet.
    auto machine = writeChangedMachine(kLowLife, "pulse", [](nlohmann::json& m) {
        m["events"] = nlohmann::json::array({{{"at", 4}, {"detach", "usb-ssd"}}});
    });
    RecordingWatcher watcher(bus.address());
    auto listener = platform::dbus::BusConnection::atAddress(bus.address());
    std::mutex mutex;
    std::vector<std::string> heard;  // "NewIcon", or the status of "NewStatus"
    // The empty sender matches any sender, so signals from the agent's item are heard.
    for (const char* signal : {"NewIcon", "NewStatus"})
        listener->subscribe(
            {"", "/StatusNotifierItem", "org.kde.StatusNotifierItem"}, signal,
            [&](platform::dbus::BusCall call) {
                std::lock_guard lock(mutex);
                // NewStatus is recorded as its first argument, the new status.
                heard.push_back(call.member == "NewIcon" ? "NewIcon" : call.arguments.at(0).stringOr());
            });
    auto count = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        return std::count(heard.begin(), heard.end(), what);
    };
    ChildProcess agent(agentArguments({"--machine", machine.string()}), bus.environment());
    ASSERT_TRUE(watcher.waitForItem()) << agent.standardError();
    const auto service = watcher.items().at(0);

    // Waits up to about 2 s for six frames.
    for (int i = 0; i < 200 && count("NewIcon") < 6; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(count("NewIcon"), 6) << "frames at the pulse's pace";
    const auto pixels =
        busctl({"get-property", service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap"});
    // Two pixmaps, the first 22 by 22 pixels with 1936 bytes, which is 22 × 22 × 4 bytes per ARGB
    // pixel.
    EXPECT_EQ(pixels.rfind("a(iiay) 2 22 22 1936 ", 0), 0u) << pixels.substr(0, 80);

    // Waits up to about 10 s for the status to go back to Active when the drive is detached.
    for (int i = 0; i < 1000 && count("Active") == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(count("Active"), 1) << "the pulse never stopped";
    const auto framesWhenStopped = count("NewIcon");
    // 600 ms with no new frame shows that the pulse has stopped.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(count("NewIcon"), framesWhenStopped) << "frames after the pulse stopped";
    EXPECT_EQ(
        busctl({"get-property", service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Status"}),
        "s \"Active\"\n");
    EXPECT_EQ(agent.stop(), 0) << agent.standardError();
    fs::remove(machine);
}

}  // namespace
}  // namespace kelvane::testing
