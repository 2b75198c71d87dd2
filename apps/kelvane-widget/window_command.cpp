#include "window_command.h"

#include <cstdio>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

#include "render_command.h"
#include "widget/qt/data_file_watcher.h"
#include "widget/qt/widget_settings.h"
#include "widget/qt/widget_window.h"

namespace kelvane::widgetapp {

namespace {

// The agent on the session bus.
constexpr const char* kAgentBusName = "com.tessaro.Kelvane.Agent";
constexpr const char* kAgentObject = "/com/tessaro/Kelvane/Agent";
constexpr const char* kAgentInterface = "com.tessaro.Kelvane.Agent1";
// The desktop's way to hand an already running application the URLs it should open.
constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// Hands a clicked link to the agent, which brings up the main application.
void openLinkInAgent(const std::string& link) {
    auto call = QDBusMessage::createMethodCall(kAgentBusName, kAgentObject, kApplicationInterface, "Open");
    call << QStringList{QString::fromStdString(link)} << QVariantMap{};
    if (!QDBusConnection::sessionBus().send(call))
        std::fprintf(stderr, "kelvane-widget: cannot hand %s to the agent: no session bus\n", link.c_str());
}

void subscribeToReloads(widget::WidgetWindow& window) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.connect(kAgentBusName, kAgentObject, kAgentInterface, "WidgetsReload",
                                           &window, SLOT(widgetsReload(QString))))
        std::fprintf(stderr, "kelvane-widget: no session bus; the widget follows its data file only\n");
}

}  // namespace

int runWindow(const WidgetOptions& options, int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(widget::kDisplayName));
    QSettings settings(QStringLiteral("kelvane"), QStringLiteral("kelvane-widget"));
    const auto family = widget::chooseFamily(options.family, settings);
    const auto dataFile = options.data.value_or(defaultDataFile());

    widget::WidgetWindow window(family, dataFile, openLinkInAgent);
    widget::DataFileWatcher watcher(dataFile);
    QObject::connect(&watcher, &widget::DataFileWatcher::changed, &window, &widget::WidgetWindow::reload);
    subscribeToReloads(window);
    window.show();
    return app.exec();
}

}  // namespace kelvane::widgetapp
