#pragma once
// Where everything of the widget sits, in points (a picture at scale 2 has two pixels a point).
// The painter draws at these places; the window maps clicks with them; tests find pixels.

#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "widget/widget_layout.h"

namespace kelvane::widget {

inline constexpr double kCellSide = 97;
inline constexpr double kCellSpacing = 8;
inline constexpr double kRingRadius = 29;  // of the stroke's middle line
inline constexpr double kRingLineWidth = 9;
inline constexpr double kPictureSide = 34;
inline constexpr double kNameMaximumWidth = 120;
inline constexpr double kMarkSide = 20;
inline constexpr double kMarkPadding = 8;
// The gauge starts at the lower left and runs clockwise, so the open quarter faces down.
inline constexpr double kRingStartDegrees = 135;

QSizeF familySize(Family family);

struct CellGeometry {
    QRectF frame;
    QPointF ringCentre;
    QRectF picture;
    QRectF centreText;  // the value, in the ring's open quarter
    QRectF name;        // up to kNameMaximumWidth wide, centred under the ring
};

struct RowGeometry {
    QRectF frame;  // what a click on the row hits
    std::vector<CellGeometry> cells;
};

// The rows of `layout`, each centred, stacked and centred in the family's size.
std::vector<RowGeometry> widgetGeometry(const WidgetLayout& layout);

// The point on the gauge's middle line at `fraction` of the full circle from the gauge's start.
QPointF pointOnRing(const CellGeometry& cell, double fraction);

// Where a gauge's value sits: in the ring's open quarter below its centre.
QRectF gaugeTextRect(QPointF ringCentre);
// The square a gauge's ring takes around its centre, stroke included.
QRectF gaugeBounds(QPointF ringCentre);

// The corner mark's place.
QRectF markRect(Family family);

}  // namespace kelvane::widget
