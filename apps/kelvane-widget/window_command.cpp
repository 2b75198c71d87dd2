/*
 * Runs the widget as a desktop window: it takes the family from the option or the saved settings,
 * shows a WidgetWindow over the data file and reloads it whenever the file watcher reports a
 * change. It also subscribes the window on the session bus; when that fails, the data file alone
 * drives reloads. Returns the Qt event loop's exit code.
 */
#include "window_command.h"

#include <cstdio>

#include <QGuiApplication>

#include "render_command.h"
#include "widget/qt/agent_bus.h"
#include "widget/qt/data_file_watcher.h"
#include "widget/qt/widget_settings.h"
#include "widget/qt/widget_window.h"

namespace kelvane::widgetapp {

int runWindow(const WidgetOptions& options, int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(widget::kDisplayName));
    QSettings settings(QStringLiteral("kelvane"), QStringLiteral("kelvane-widget"));
    const auto family = widget::chooseFamily(options.family, settings);
    const auto dataFile = options.data.value_or(defaultDataFile());

    const auto bus = QDBusConnection::sessionBus();
    widget::WidgetWindow window(family, dataFile, widget::agentLinkOpener(bus));
    widget::DataFileWatcher watcher(dataFile);
    QObject::connect(&watcher, &widget::DataFileWatcher::changed, &window, &widget::WidgetWindow::reload);
    if (!widget::subscribeToWidgetsReload(bus, window))
        std::fprintf(stderr, "kelvane-widget: no session bus; the widget follows its data file only\n");
    window.show();
    return app.exec();
}

}  // namespace kelvane::widgetapp
