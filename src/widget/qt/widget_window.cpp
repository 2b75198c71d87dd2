/*
 * Shows one widget layout in a frameless window of fixed size. The constructor sets the window up
 * and calls reload, which asks the TimelineProvider for a snapshot of the data file, lays out its
 * single entry and schedules a repaint. The three mouse handlers share pressedAt_. A left press
 * records it. A move beyond kDragDistance clears it and hands the move to the system. A release
 * that still finds it counts as a click, and the link of the row under the pointer goes to
 * openLink_.
 */
#include "widget/qt/widget_window.h"

#include <cstdio>

#include <QMouseEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include "widget/qt/widget_geometry.h"
#include "widget/qt/widget_painter.h"

namespace kelvane::widget {

namespace {

// A press that moves further than this is a drag of the window, not a click.
constexpr double kDragDistance = 4;

}  // namespace

WidgetWindow::WidgetWindow(Family family, std::filesystem::path dataFile, OpenLink openLink)
    : family_(family),
      provider_([file = std::move(dataFile)] { return std::optional(file); },
                [](const std::string& failure, const std::string& detail) {
                    std::fprintf(stderr, "kelvane-widget: %s (%s)\n", failure.c_str(), detail.c_str());
                }),
      openLink_(std::move(openLink)) {
    setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnBottomHint);
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);  // the rounded corners show the desktop
    setFormat(format);
    setTitle(QString::fromUtf8(kDisplayName));
    const QSize size = familySize(family).toSize();
    resize(size);
    // With the minimum and maximum both equal to the family's size, the window cannot be resized.
    setMinimumSize(size);
    setMaximumSize(size);
    // Builds layout_ at once rather than waiting for the first reload request.
    reload();
}

void WidgetWindow::reload() {
    const auto timeline = provider_.timeline();
    // timeline() always holds exactly one entry, so front() has an element; layoutWidget then caps
    // the drives at the family's maximum.
    layout_ = layoutWidget(family_, timeline.entries.front());
    update();
    emit reloaded();
}

void WidgetWindow::widgetsReload(const QString& kind) {
    if (kind == QString::fromUtf8(kWidgetKind)) reload();
}

std::optional<std::string> WidgetWindow::linkAt(QPointF point) const {
    // Indexes layout_.rows by the geometry's row index, so the geometry must give one frame per
    // layout row, in the same order.
    const auto rows = widgetGeometry(layout_);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].frame.contains(point)) return layout_.rows[r].link;
    return std::nullopt;
}

void WidgetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the pixels with full transparency, so nothing from the previous frame
    // survives; SourceOver is restored so the widget itself blends normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintWidget(painter, layout_);
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
    // Manhattan length adds both axes: a move 3 points right and 2 down measures 5, which is a
    // drag.
    if (!pressedAt_ || (event->position() - *pressedAt_).manhattanLength() < kDragDistance) return;
    // Clearing the press here means the release that ends the drag is not taken for a click.
    pressedAt_.reset();
    startSystemMove();  // a frameless window is moved by dragging its body
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) return;
    pressedAt_.reset();
    // A click outside every row, or with no openLink_ set, does nothing.
    if (auto link = linkAt(event->position()); link && openLink_) openLink_(*link);
}

}  // namespace kelvane::widget
