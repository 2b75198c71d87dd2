#pragma once
// The history of one drive: its life remaining over time, or any attribute the person picks,
// with the wear forecast as a sentence under the chart.

#include <filesystem>
#include <optional>

#include <QWidget>

#include "app/smart_history.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;

namespace kelvane::app {

class HistoryChartView : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryChartView(QWidget* parent = nullptr);
    // Reads the drive's history file; a missing or unreadable file shows why instead of a chart.
    void showHistory(const std::filesystem::path& file, bool nvme, double lowLifeThreshold);
    QString forecastText() const;
    QComboBox* seriesChooser() const { return chooser_; }

  private:
    void drawChosenSeries();
    void showEmpty(const QString& why);

    QComboBox* chooser_;
    QChartView* chartView_;
    QLabel* forecast_;
    std::optional<agent::HistoryFile> history_;
    bool nvme_ = false;
    double threshold_ = 5;
};

}  // namespace kelvane::app
