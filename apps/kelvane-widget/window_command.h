#pragma once
// `kelvane-widget` without a command: the widget as a small window on the desktop.

#include "widget_options.h"

namespace kelvane::widgetapp {

int runWindow(const WidgetOptions& options, int argc, char** argv);

}  // namespace kelvane::widgetapp
