#pragma once
// The widget's colours and pictures, by the names the views use ("WidgetBackground",
// "InternalDrive", "MenuIcon", …). The pictures are the project's own SVG icons, built into
// the program as Qt resources.

#include <memory>
#include <string_view>

#include <QColor>
#include <QSvgRenderer>

#include "widget/widget_layout.h"

namespace kelvane::widget {

inline constexpr const char* kMenuIcon = "MenuIcon";

// A named colour; magenta for a name that has none, so a mistake shows.
QColor widgetColour(std::string_view name);
QColor gaugeColour(GaugeColour colour);

// The named picture, or nullptr when the program carries none of that name.
std::shared_ptr<QSvgRenderer> widgetPicture(std::string_view name);

}  // namespace kelvane::widget
