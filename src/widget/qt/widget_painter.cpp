/*
 * Draws a widget layout with QPainter: the rounded gradient tile, then each cell's gauge, picture
 * and name, then a faded corner mark. paintWidget gets positions from widgetGeometry and pairs
 * them with the layout's cells by index, so both must come from the same layout. Colours and
 * pictures are looked up by name through the asset functions, and a picture that is missing is
 * skipped.
 */
#include "widget/qt/widget_painter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>

#include "widget/qt/widget_assets.h"
#include "widget/qt/widget_geometry.h"

namespace kelvane::widget {

namespace {

constexpr double kMarkOpacity = 0.3;
constexpr double kCornerRadius = 22;

// Widgets sit on the desktop as rounded tiles; outside the corners the picture stays clear.
void paintBackground(QPainter& painter, const QSizeF& size) {
    // The vertical gradient runs from the lighter background at the top to the darker one at the
    // bottom.
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, size.height()));
    gradient.setColorAt(0, widgetColour("WidgetBackground"));
    gradient.setColorAt(1, widgetColour("DarkerBackground"));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), kCornerRadius, kCornerRadius);
}

// An arc along the ring from its start over `fraction` of the full circle.
void strokeRing(QPainter& painter, QPointF centre, double fraction, const QColor& colour) {
    if (fraction <= 0) return;  // an empty trim draws nothing, not a dot
    QPen pen(colour, kRingLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(centre - QPointF(kRingRadius, kRingRadius), QSizeF(2 * kRingRadius, 2 * kRingRadius));
    // Qt counts degrees anticlockwise from three o'clock; the gauge runs clockwise on screen.
    QPainterPath path;
    // Negating the start turns the screen's clockwise 135° into Qt's −135°, and a negative sweep
    // runs clockwise, so fraction 0.5 sweeps −180°.
    path.arcMoveTo(circle, -kRingStartDegrees);
    path.arcTo(circle, -kRingStartDegrees, -fraction * 360);
    painter.drawPath(path);
}

void paintPicture(QPainter& painter, const std::string& name, const QRectF& place) {
    if (auto picture = widgetPicture(name)) picture->render(&painter, place);
}

void paintText(QPainter& painter, const QString& text, const QRectF& place, double pixelSize, bool bold,
               const QColor& colour) {
    QFont font = painter.font();
    // The pixel size is truncated to int; the calls in this file pass the whole numbers 11 and 12.
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(colour);
    // Text wider than the box is cut with an ellipsis on the right, so it stays on one line.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, place.width());
    painter.drawText(place, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void paintCell(QPainter& painter, const Cell& cell, const CellGeometry& place) {
    // The gauge goes down first, so the picture inside the ring is drawn over it.
    paintGauge(painter, cell.gauge, place.ringCentre, widgetColour("Text"));
    paintPicture(painter, cell.picture, place.picture);
    paintText(painter, QString::fromStdString(cell.name), place.name, 11, false, widgetColour("Text"));
}

// The template icon takes the text colour, faded, as a mark in the corner.
void paintMark(QPainter& painter, Family family) {
    auto icon = widgetPicture(kMenuIcon);
    if (!icon) return;
    const QRectF place = markRect(family);
    // At device ratio 2, the 20-point mark is rendered into a 160-pixel square and then scaled
    // down by drawImage.
    const double pixelsPerPoint = painter.device()->devicePixelRatioF() * 4;  // sharp at any scale
    QImage tinted((place.size() * pixelsPerPoint).toSize(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter tint(&tinted);
        // The icon is drawn first. SourceIn then keeps only the pixels the icon covered and gives
        // them the text colour, leaving a one-colour silhouette.
        icon->render(&tint);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), widgetColour("Text"));
    }
    // save and restore keep the 0.3 opacity from reaching anything painted afterwards.
    painter.save();
    painter.setOpacity(kMarkOpacity);
    painter.drawImage(place, tinted);
    painter.restore();
}

}  // namespace

void paintGauge(QPainter& painter, const Gauge& gauge, QPointF ringCentre, const QColor& textColour) {
    // The track is stroked before the coloured arc, so the arc covers it where they overlap.
    strokeRing(painter, ringCentre, gauge.trackFraction, widgetColour("Track"));
    strokeRing(painter, ringCentre, gauge.arcFraction, gaugeColour(gauge.colour));
    // Surrounding whitespace is trimmed before eliding, so padding cannot push the value off
    // centre.
    paintText(painter, QString::fromStdString(gauge.centreText).trimmed(), gaugeTextRect(ringCentre), 12,
              true, textColour);
}

void paintWidget(QPainter& painter, const WidgetLayout& layout) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintBackground(painter, familySize(layout.family));
    const auto rows = widgetGeometry(layout);
    // Indexes layout.rows in step with the geometry, relying on widgetGeometry returning one row
    // per layout row and one cell per layout cell.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].cells.size(); ++c)
            paintCell(painter, layout.rows[r].cells[c], rows[r].cells[c]);
    // The mark is painted last, so it lies over any cell it overlaps.
    paintMark(painter, layout.family);
}

}  // namespace kelvane::widget
