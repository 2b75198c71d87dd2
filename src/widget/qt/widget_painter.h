#pragma once
// Draws a widget layout with QPainter, in points from the top left of the widget.

#include <QPainter>

#include "widget/widget_layout.h"

namespace kelvane::widget {

void paintWidget(QPainter& painter, const WidgetLayout& layout);

}  // namespace kelvane::widget
