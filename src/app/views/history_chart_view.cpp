/*
 * Shows one drive's history file as a line chart, with a chooser that switches between life
 * remaining and any recorded attribute. showHistory reads the file and fills the chooser. The
 * chooser's index-changed signal, or showHistory itself, then calls drawChosenSeries, which builds
 * a new chart and replaces the old one. The sentence under the chart always comes from the life
 * series, whichever series is charted. A missing or unreadable file goes through showEmpty
 * instead, which leaves history_ empty so drawChosenSeries does nothing.
 */
#include "app/views/history_chart_view.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/wear_forecast.h"

namespace kelvane::app {

namespace {

// Item data for the "Life remaining" entry; every other entry holds a column index, which is 0 or
// more.
constexpr int kLifeChoice = -1;

qint64 milliseconds(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// X values are milliseconds since the epoch, the form a QDateTimeAxis reads its series in. The
// caller's chart takes ownership once the series is added.
QLineSeries* lineOf(const std::vector<SeriesPoint>& points, const QString& name) {
    auto* series = new QLineSeries;
    series->setName(name);
    for (const auto& point : points)
        series->append(static_cast<double>(milliseconds(point.time)), point.value);
    return series;
}

void addAxes(QChart& chart, QLineSeries& series, const std::vector<SeriesPoint>& points, bool percent) {
    auto* time = new QDateTimeAxis;
    time->setFormat("yyyy-MM-dd");
    time->setTitleText("Date");
    auto* values = new QValueAxis;
    // Life is always a percentage, so it gets a fixed 0 to 100 range; an attribute's axis is
    // titled with the chooser text and scales itself.
    values->setTitleText(percent ? "Life remaining (%)" : series.name());
    values->setLabelFormat("%.0f");
    if (percent) values->setRange(0, 100);
    chart.addAxis(time, Qt::AlignBottom);
    chart.addAxis(values, Qt::AlignLeft);
    series.attachAxis(time);
    series.attachAxis(values);
    if (points.size() == 1) {  // one reading: a day either side, so the point is not on the edge
        const auto at = QDateTime::fromMSecsSinceEpoch(milliseconds(points.front().time));
        time->setRange(at.addDays(-1), at.addDays(1));
    }
}

// A dashed red line at the low-life threshold across the history.
void addThresholdLine(QChart& chart, const std::vector<SeriesPoint>& points, double threshold) {
    auto* line = new QLineSeries;
    line->setName(QString("Threshold %1 %").arg(threshold));
    line->append(static_cast<double>(milliseconds(points.front().time)), threshold);
    line->append(static_cast<double>(milliseconds(points.back().time)), threshold);
    QPen pen(QColor(0xd3, 0x2f, 0x2f), 1.5, Qt::DashLine);
    line->setPen(pen);
    chart.addSeries(line);
    for (auto* axis : chart.axes()) line->attachAxis(axis);
}

// The view takes the new chart but leaves the old one to whoever set it.
void replaceChart(QChartView& view, QChart* chart) {
    QChart* old = view.chart();
    view.setChart(chart);
    delete old;
}

}  // namespace

// Every change of the chooser's entry redraws the chart. showHistory and showEmpty block this
// signal while they rebuild the list.
HistoryChartView::HistoryChartView(QWidget* parent)
    : QWidget(parent),
      chooser_(new QComboBox(this)),
      chartView_(new QChartView(this)),
      forecast_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chooser_);
    layout->addWidget(chartView_, 1);
    layout->addWidget(forecast_);
    chartView_->setRenderHint(QPainter::Antialiasing);
    forecast_->setWordWrap(true);
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this] { drawChosenSeries(); });
}

void HistoryChartView::showHistory(const std::filesystem::path& file, bool nvme, double lowLifeThreshold) {
    nvme_ = nvme;
    threshold_ = lowLifeThreshold;
    // The old history is dropped first, so that after a failure below, drawChosenSeries returns at
    // once instead of charting the previous drive.
    history_.reset();
    // The error_code overload keeps exists from throwing when the path cannot be checked; that
    // case is treated like a missing file.
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) {
        showEmpty("No history yet: the agent writes a reading of this drive every five minutes.");
        return;
    }
    std::string error;
    history_ = agent::readHistoryFile(file, error);
    if (!history_) {
        showEmpty(QString("The history file %1 cannot be read: %2")
                      .arg(QString::fromStdString(file.filename().string()), QString::fromStdString(error)));
        return;
    }
    // Signals stay blocked while the chooser is cleared and refilled, so no redraw runs against a
    // half-built list; the single redraw comes at the end.
    const QSignalBlocker quiet(chooser_);
    chooser_->clear();
    chooser_->addItem("Life remaining", kLifeChoice);
    for (std::size_t i = 0; i < history_->header.columns.size(); ++i) {
        const auto& column = history_->header.columns[i];
        chooser_->addItem(QString::fromStdString(column.id + " " + column.name), static_cast<int>(i));
    }
    chooser_->setEnabled(true);
    drawChosenSeries();
}

// The chooser is left empty and disabled, and the chart is swapped for a blank one. The reason
// goes into the label that normally holds the forecast.
void HistoryChartView::showEmpty(const QString& why) {
    const QSignalBlocker quiet(chooser_);
    chooser_->clear();
    chooser_->setEnabled(false);
    replaceChart(*chartView_, new QChart);
    forecast_->setText(why);
}

void HistoryChartView::drawChosenSeries() {
    if (!history_) return;
    const int choice = chooser_->currentData().toInt();
    const bool life = choice == kLifeChoice;
    // The third argument to columnSeries is passed as false.
    const auto points = life ? lifeSeries(*history_, nvme_)
                             : columnSeries(*history_, static_cast<std::size_t>(choice), false);
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* series = lineOf(points, chooser_->currentText());
    // Markers are drawn only for short series, under 50 points, where single readings can still be
    // told apart.
    series->setPointsVisible(points.size() < 50);
    chart->addSeries(series);
    addAxes(*chart, *series, points, life);
    // The threshold line is drawn only on the life chart and only when there is a first and last
    // time to span.
    if (life && !points.empty()) addThresholdLine(*chart, points, threshold_);
    replaceChart(*chartView_, chart);
    if (points.empty())
        forecast_->setText(life ? "This drive reports no life remaining." : "No readings of this attribute.");
    else
        forecast_->setText(
            QString::fromStdString(forecastSentence(forecastWear(lifeSeries(*history_, nvme_), threshold_))));
}

QString HistoryChartView::forecastText() const {
    return forecast_->text();
}

}  // namespace kelvane::app
