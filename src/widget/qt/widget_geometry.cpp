/*
 * Computes where everything in a widget goes, in points: the tile size of each family, the rows of
 * cells centred in it, and each cell's ring, picture, value text and name. widgetGeometry stacks
 * rows top to bottom and lays cells left to right, centring each line with lineLength. cellAt
 * derives every part of a cell from the cell's top-left corner.
 */
#include "widget/qt/widget_geometry.h"

#include <cmath>
#include <numbers>

namespace kelvane::widget {

namespace {

// The ring with its stroke then reaches 38 + 29 + 4.5 = 71.5 points down the cell, above the name
// box, which starts at 97 − 20 = 77.
constexpr double kRingCentreY = 38;

CellGeometry cellAt(QPointF topLeft) {
    CellGeometry cell;
    cell.frame = QRectF(topLeft, QSizeF(kCellSide, kCellSide));
    cell.ringCentre = topLeft + QPointF(kCellSide / 2, kRingCentreY);
    cell.picture = QRectF(cell.ringCentre - QPointF(kPictureSide / 2, kPictureSide / 2),
                          QSizeF(kPictureSide, kPictureSide));
    cell.centreText = gaugeTextRect(cell.ringCentre);
    cell.name =
        QRectF(cell.ringCentre.x() - kNameMaximumWidth / 2, cell.frame.bottom() - 20, kNameMaximumWidth, 16);
    return cell;
}

// The length of `cells` cells in a line, the spacing between them: a row's width, the stack's height.
double lineLength(std::size_t cells) {
    const auto count = static_cast<double>(cells);
    // Three cells give 3·97 + 2·8 = 307. The zero case keeps an empty line from getting a negative
    // spacing term.
    return cells == 0 ? 0 : count * kCellSide + (count - 1) * kCellSpacing;
}

}  // namespace

QSizeF familySize(Family family) {
    switch (family) {
        case Family::Small:
            return {170, 170};
        case Family::Medium:
            return {364, 170};
        case Family::Large:
            return {364, 382};
    }
    // Reached only for a Family value outside the three cases, which falls back to the small size.
    return {170, 170};
}

std::vector<RowGeometry> widgetGeometry(const WidgetLayout& layout) {
    const QSizeF size = familySize(layout.family);
    const double stackHeight = lineLength(layout.rows.size());
    // A Medium widget with one row of three cells gets top = (170 − 97) / 2 = 36.5, and the row
    // gets left = (364 − 307) / 2 = 28.5.
    double top = (size.height() - stackHeight) / 2;
    std::vector<RowGeometry> geometry;
    for (const auto& row : layout.rows) {
        const double width = lineLength(row.cells.size());
        double left = (size.width() - width) / 2;
        // The row's frame spans the widget's full width, not just its cells.
        RowGeometry rowGeometry{QRectF(0, top, size.width(), kCellSide), {}};
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            rowGeometry.cells.push_back(cellAt(QPointF(left, top)));
            left += kCellSide + kCellSpacing;
        }
        geometry.push_back(std::move(rowGeometry));
        top += kCellSide + kCellSpacing;
    }
    return geometry;
}

QPointF pointOnRing(const CellGeometry& cell, double fraction) {
    // Clockwise on the screen, where y grows downwards.
    const double radians = (kRingStartDegrees + fraction * 360) * std::numbers::pi / 180;
    // Fraction 0 sits at 135°, the lower left. Because y grows downwards, rising angles run
    // clockwise, so fraction 0.75 ends at 405° = 45°, the lower right.
    return cell.ringCentre + QPointF(kRingRadius * std::cos(radians), kRingRadius * std::sin(radians));
}

QRectF gaugeTextRect(QPointF ringCentre) {
    // The box starts 0.55 radius (about 16 points) below the centre and spans the ring's 58-point
    // diameter.
    return QRectF(ringCentre.x() - kRingRadius, ringCentre.y() + kRingRadius * 0.55, 2 * kRingRadius, 16);
}

QRectF gaugeBounds(QPointF ringCentre) {
    // Half the side is 29 + 4.5 = 33.5, so the square is 67 points across.
    const double half = kRingRadius + kRingLineWidth / 2;
    return QRectF(ringCentre - QPointF(half, half), QSizeF(2 * half, 2 * half));
}

QRectF markRect(Family family) {
    const QSizeF size = familySize(family);
    // Bottom-right corner: for Small, x = y = 170 − 8 − 20 = 142.
    return QRectF(size.width() - kMarkPadding - kMarkSide, size.height() - kMarkPadding - kMarkSide,
                  kMarkSide, kMarkSide);
}

}  // namespace kelvane::widget
