// kelvane-widget: the desktop widget. Draws the drives' life remaining from the agent's widget
// data file, as a picture (render) or in a small window on the desktop.

#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>

#include "render_command.h"
#include "widget_options.h"
#include "window_command.h"

int main(int argc, char** argv) {
    auto parsed = kelvane::widgetapp::parseWidgetOptions(argc, argv);
    if (parsed.help) {
        std::fputs(kelvane::widgetapp::widgetUsage(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "kelvane-widget: %s\n%s", parsed.error.c_str(),
                     kelvane::widgetapp::widgetUsage());
        return 2;
    }
    if (parsed.options->render) {
        // A picture needs no display; fonts still come from the system.
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QGuiApplication app(argc, argv);
        return kelvane::widgetapp::runRender(*parsed.options);
    }
    return kelvane::widgetapp::runWindow(*parsed.options, argc, argv);
}
