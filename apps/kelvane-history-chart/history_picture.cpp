/*
 * Draws a history chart into a PNG or SVG file without a display. It builds a private QApplication
 * and a HistoryChartView, loads the history, picks the asked attribute, lets the view lay itself
 * out and renders it. The result is nullopt on success or a sentence saying why there is no
 * picture.
 */
#include "history_picture.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

#include "app/views/history_chart_view.h"

namespace kelvane::historychart {

namespace {

constexpr int kWidth = 900, kHeight = 560;

// The chooser's entry of an attribute ("194 Temperature Celsius"), or -1.
int choiceOf(const QComboBox& chooser, const std::string& attribute) {
    // The trailing space keeps attribute "19" from matching "194 Temperature Celsius".
    const QString prefix = QString::fromStdString(attribute) + " ";
    for (int i = 0; i < chooser.count(); ++i)
        if (chooser.itemText(i).startsWith(prefix)) return i;
    return -1;
}

}  // namespace

std::optional<std::string> drawHistoryPicture(const apps::HistoryChartRequest& request) {
    // A picture needs no screen: without one of its own choosing, Qt draws off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc, so argc and argv stay in this scope for as long as
    // application lives.
    int argc = 1;
    char name[] = "kelvane";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    app::HistoryChartView view;
    view.resize(kWidth, kHeight);
    view.showHistory(request.historyFile, request.nvme, request.lowLifeThreshold);
    // A disabled chooser means there is nothing to chart, so the view's forecast text is returned
    // as the reason.
    if (!view.seriesChooser()->isEnabled()) return view.forecastText().toStdString();
    if (request.attribute) {
        const int choice = choiceOf(*view.seriesChooser(), *request.attribute);
        if (choice < 0) return "the history has no attribute " + *request.attribute;
        view.seriesChooser()->setCurrentIndex(choice);
    }
    view.show();
    // Lets the shown view lay itself out before it is rendered.
    QApplication::processEvents();
    const QString file = QString::fromStdString(request.picture.string());
    if (request.svg) {
        QSvgGenerator generator;
        generator.setFileName(file);
        generator.setSize(view.size());
        // The view box equals the 900 by 560 widget, so one SVG unit is one pixel.
        generator.setViewBox(QRect(QPoint(0, 0), view.size()));
        generator.setTitle("Kelvane drive history");
        QPainter painter;
        if (!painter.begin(&generator)) return "cannot write " + request.picture.string();
        view.render(&painter);
        painter.end();
        return std::nullopt;
    }
    if (!view.grab().save(file, "PNG")) return "cannot write " + request.picture.string();
    return std::nullopt;
}

}  // namespace kelvane::historychart
