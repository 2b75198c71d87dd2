// The window and a stand-in agent on a private dbus-daemon.

#include <fstream>

#include <gtest/gtest.h>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "machine_fixture.h"
#include "offscreen_qt_test.h"
#include "recording_agent.h"
#include "widget/qt/agent_bus.h"
#include "widget/qt/widget_geometry.h"

namespace kelvane::widget {
namespace {

// Each test starts its own session dbus-daemon and writes a one-drive data file into a folder
// named after the process id.
struct AgentBusTest : testing::OffscreenQtTest {
    QProcess daemon;
    // The address the daemon prints at start-up; both connections and the real agent are pointed
    // at it.
    QString address;
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kelvane-bus-" + std::to_string(::getpid())) / "data.json";

    void SetUp() override {
        // --nofork keeps the daemon as this child process, so killing it in TearDown stops the
        // bus, and --print-address=1 writes the address to standard output.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // Waits up to ten seconds for the first output; an ASSERT here skips the test body.
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
        // Only the first line is the address; trimmed drops the newline so connectToBus gets the
        // bare address.
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        std::filesystem::create_directories(file.parent_path());
        // One internal drive at 50 % life gives the window one row to draw and click on.
        std::ofstream(file) << R"({"disk0": {"uuid": "u", "Drive Model": "M", "Drive Location": "Internal",
                                  "Drive volNames": "V", "Drive BSD": "disk0", "Drive LifeRemaining": 50}})";
    }
    void TearDown() override {
        // Both named connections are dropped before the daemon dies, so the next test's
        // connectToBus under the same names opens new connections instead of returning ones to a
        // dead bus.
        QDBusConnection::disconnectFromBus("widget");
        QDBusConnection::disconnectFromBus("agent");
        daemon.kill();
        daemon.waitForFinished();
        std::filesystem::remove_all(file.parent_path());
    }
    // A failed connection is only reported and the unconnected object is still returned, so the
    // later ASSERTs on it are the ones that stop the test.
    QDBusConnection connect(const QString& name) {
        auto bus = QDBusConnection::connectToBus(address, name);
        EXPECT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        return bus;
    }
};

TEST_F(AgentBusTest, WidgetsReloadFromTheAgentRedrawsAndClicksReachTheAgent) {
    auto widgetBus = connect("widget");
    auto agentBus = connect("agent");
    testing::RecordingAgent agent;
    // The test process plays the agent: owning the well-known name and exporting the recorder's
    // scriptable slots lets the window's link opener reach it.
    ASSERT_TRUE(agentBus.registerService("com.tessaro.Kelvane.Agent"));
    ASSERT_TRUE(agentBus.registerObject("/com/tessaro/Kelvane/Agent", &agent,
                                        QDBusConnection::ExportScriptableSlots));

    // The opener is built on the widget connection, so its Open call crosses the daemon to the
    // agent connection.
    WidgetWindow window(Family::Medium, file, agentLinkOpener(widgetBus));
    ASSERT_TRUE(subscribeToWidgetsReload(widgetBus, window));
    QSignalSpy reloaded(&window, &WidgetWindow::reloaded);
    // Emits WidgetsReload from the agent connection with the widget kind as its only argument.
    auto reload = [&](const QString& kind) {
        auto signal = QDBusMessage::createSignal("/com/tessaro/Kelvane/Agent", "com.tessaro.Kelvane.Agent1",
                                                 "WidgetsReload");
        signal << kind;
        ASSERT_TRUE(agentBus.send(signal));
    };
    // The foreign kind is sent first and must not count as a reload.
    reload("SomeOtherWidget");
    reload("KelvaneWidget");
    ASSERT_TRUE(reloaded.wait(5000));
    QTest::qWait(200);  // the other kind, had it counted, would have arrived first
    // Only the KelvaneWidget signal may have reloaded the window.
    EXPECT_EQ(reloaded.count(), 1);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The centre of the first cell's ring in the first row lies inside a row, so the click should
    // hand that row's link on.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      widgetGeometry(window.layout())[0].cells[0].ringCentre.toPoint());
    // Polls for up to five seconds (50 × 100 ms), since the D-Bus call arrives some time after the
    // click.
    for (int i = 0; i < 50 && agent.opened.isEmpty(); ++i) QTest::qWait(100);
    EXPECT_EQ(agent.opened, QStringList{"widget-deeplink://"});
}

#ifdef KELVANE_AGENT_BINARY
// The real agent on the simulated computer: its reload requests redraw the window, and a click
// reaches its URL handling.
TEST_F(AgentBusTest, TheRealAgentsReloadsRedrawTheWindowAndAClickReachesIt) {
    // The agent is rooted inside the test folder, and agentFile is the path under that root that
    // the window is told to read.
    const auto root = file.parent_path() / "agent";
    const auto agentFile =
        root / "Users/Shared/Library/Group Containers/QX7T4D8821.com.tessaro.Kelvane/data.json";
    // A USB stick arrives three seconds in: a second table, a second reload.
    const auto machine = ::kelvane::testing::writeChangedMachine(
        KELVANE_SOURCE_DIR "/fixtures/machines/arrivals.json", "widget-bus",
        [](nlohmann::json& m) { m["events"][0]["at"] = 3; });
    auto widgetBus = connect("widget");
    WidgetWindow window(Family::Large, agentFile, agentLinkOpener(widgetBus));
    ASSERT_TRUE(subscribeToWidgetsReload(widgetBus, window));
    QSignalSpy reloaded(&window, &WidgetWindow::reloaded);

    QProcess agent;
    auto environment = QProcessEnvironment::systemEnvironment();
    // The variable sends the agent to the private bus instead of the user's session bus.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    agent.setProcessEnvironment(environment);
    agent.start(KELVANE_AGENT_BINARY, {"--desktop", "dbus", "--root", QString::fromStdString(root.string()),
                                       "--machine", QString::fromStdString(machine.string())});
    // Waits up to ten seconds (200 × 50 ms) for two reloads; the arrival is set at three seconds,
    // well inside that.
    for (int i = 0; i < 200 && reloaded.count() < 2; ++i) QTest::qWait(50);
    std::filesystem::remove(machine);
    EXPECT_GE(reloaded.count(), 2) << "the first enumeration and the arrival each ask for a reload";
    EXPECT_FALSE(window.layout().rows.empty()) << "the window shows the drives of the agent's file";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      widgetGeometry(window.layout())[0].cells[0].ringCentre.toPoint());
    // The click's link is looked for in the agent's standard error, gathered for up to five
    // seconds (100 × 50 ms).
    QByteArray errors;
    for (int i = 0; i < 100 && !errors.contains("(widget-deeplink://)"); ++i) {
        QTest::qWait(50);
        errors += agent.readAllStandardError();
    }
    // The closing parenthesis and newline mean exactly this link was printed, not a longer one
    // beginning with it.
    EXPECT_TRUE(errors.contains("(widget-deeplink://)\n")) << errors.toStdString();
    // terminate sends SIGTERM, and the agent must then exit with status 0 within ten seconds.
    agent.terminate();
    EXPECT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
}
#endif

}  // namespace
}  // namespace kelvane::widget
