#pragma once
// The widget on the desktop: a small frameless window that draws the current entry, reloads it
// when asked, and hands a click on a row to whoever opens the row's link.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QRasterWindow>

#include "widget/timeline_provider.h"
#include "widget/widget_layout.h"

namespace kelvane::widget {

class WidgetWindow : public QRasterWindow {
    Q_OBJECT
  public:
    using OpenLink = std::function<void(const std::string& link)>;

    WidgetWindow(Family family, std::filesystem::path dataFile, OpenLink openLink);

    const WidgetLayout& layout() const { return layout_; }
    // The link of the row under a point of the window, if any.
    std::optional<std::string> linkAt(QPointF point) const;

  public slots:
    // Reads the data file again and redraws.
    void reload();
    // The agent's request to reload widgets of a kind; other kinds are not this widget.
    void widgetsReload(const QString& kind);

  signals:
    void reloaded();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Family family_;
    TimelineProvider provider_;
    OpenLink openLink_;
    WidgetLayout layout_;
    std::optional<QPointF> pressedAt_;
};

}  // namespace kelvane::widget
