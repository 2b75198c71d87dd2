// The window and a stand-in agent on a private dbus-daemon.

#include <fstream>

#include <gtest/gtest.h>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "offscreen_qt_test.h"
#include "recording_agent.h"
#include "widget/qt/agent_bus.h"
#include "widget/qt/widget_geometry.h"

namespace kelvane::widget {
namespace {

struct AgentBusTest : testing::OffscreenQtTest {
    QProcess daemon;
    QString address;
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kelvane-bus-" + std::to_string(::getpid())) / "data.json";

    void SetUp() override {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << R"({"disk0": {"uuid": "u", "Drive Model": "M", "Drive Location": "Internal",
                                  "Drive volNames": "V", "Drive BSD": "disk0", "Drive LifeRemaining": 50}})";
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("widget");
        QDBusConnection::disconnectFromBus("agent");
        daemon.kill();
        daemon.waitForFinished();
        std::filesystem::remove_all(file.parent_path());
    }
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
    ASSERT_TRUE(agentBus.registerService("com.tessaro.Kelvane.Agent"));
    ASSERT_TRUE(agentBus.registerObject("/com/tessaro/Kelvane/Agent", &agent,
                                        QDBusConnection::ExportScriptableSlots));

    WidgetWindow window(Family::Medium, file, agentLinkOpener(widgetBus));
    ASSERT_TRUE(subscribeToWidgetsReload(widgetBus, window));
    QSignalSpy reloaded(&window, &WidgetWindow::reloaded);
    auto reload = [&](const QString& kind) {
        auto signal = QDBusMessage::createSignal("/com/tessaro/Kelvane/Agent", "com.tessaro.Kelvane.Agent1",
                                                 "WidgetsReload");
        signal << kind;
        ASSERT_TRUE(agentBus.send(signal));
    };
    reload("SomeOtherWidget");
    reload("KelvaneWidget");
    ASSERT_TRUE(reloaded.wait(5000));
    QTest::qWait(200);  // the other kind, had it counted, would have arrived first
    EXPECT_EQ(reloaded.count(), 1);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      widgetGeometry(window.layout())[0].cells[0].ringCentre.toPoint());
    for (int i = 0; i < 50 && agent.opened.isEmpty(); ++i) QTest::qWait(100);
    EXPECT_EQ(agent.opened, QStringList{"widget-deeplink://"});
}

}  // namespace
}  // namespace kelvane::widget
