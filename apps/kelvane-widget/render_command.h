#pragma once
// `kelvane-widget render`: one picture of the widget's current entry.

#include "widget_options.h"

namespace kelvane::widgetapp {

// The data file the widget reads when no --data is given: the agent's widget file.
std::filesystem::path defaultDataFile();

int runRender(const WidgetOptions& options);

}  // namespace kelvane::widgetapp
