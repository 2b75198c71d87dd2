/*
 * Links the widget window and the agent over a D-Bus connection: a signal subscription one way and
 * a method call the other. Both use the same bus name and object path.
 */
#include "widget/qt/agent_bus.h"

#include <cstdio>

#include <QDBusMessage>

namespace kelvane::widget {

namespace {

constexpr const char* kAgentBusName = "com.tessaro.Kelvane.Agent";
constexpr const char* kAgentObject = "/com/tessaro/Kelvane/Agent";
constexpr const char* kAgentInterface = "com.tessaro.Kelvane.Agent1";
constexpr const char* kApplicationInterface = "org.freedesktop.Application";

}  // namespace

bool subscribeToWidgetsReload(QDBusConnection bus, WidgetWindow& window) {
    // The isConnected check returns false on a dead bus without attempting the connect. The slot
    // receives the signal's string argument.
    return bus.isConnected() && bus.connect(kAgentBusName, kAgentObject, kAgentInterface, "WidgetsReload",
                                            &window, SLOT(widgetsReload(QString)));
}

WidgetWindow::OpenLink agentLinkOpener(const QDBusConnection& bus) {
    // The lambda holds its own copy of the connection, so the opener outlives the caller's
    // reference.
    return [bus](const std::string& link) {
        auto call =
            QDBusMessage::createMethodCall(kAgentBusName, kAgentObject, kApplicationInterface, "Open");
        // Open takes a list of URIs and a platform-data map; the map is sent empty.
        call << QStringList{QString::fromStdString(link)} << QVariantMap{};
        // send only queues the call and waits for no reply, so a failure inside the agent's Open
        // goes unseen here.
        if (!bus.isConnected() || !bus.send(call))
            std::fprintf(stderr, "kelvane-widget: cannot hand %s to the agent: no session bus\n",
                         link.c_str());
    };
}

}  // namespace kelvane::widget
