#pragma once
// Draws a widget layout with QPainter, in points from the top left of the widget.

#include <QPainter>

#include "widget/widget_layout.h"

namespace kelvane::widget {

void paintWidget(QPainter& painter, const WidgetLayout& layout);

// One drive's ring gauge around `ringCentre` with its value in the open quarter, in points:
// the widget's cells and the main application's drive list draw gauges with this one code.
void paintGauge(QPainter& painter, const Gauge& gauge, QPointF ringCentre, const QColor& textColour);

}  // namespace kelvane::widget
