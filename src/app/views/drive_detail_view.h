#pragma once
// The selected drive in detail: who it is, its SMART attributes or NVMe health, its history,
// and its self-tests.

#include <filesystem>

#include <QTabWidget>

#include "foundation/value.h"

class QFormLayout;
class QLabel;
class QTableView;
class QPushButton;

namespace kelvane::app {

class AttributeTableModel;
class HistoryChartView;

class DriveDetailView : public QTabWidget {
    Q_OBJECT
  public:
    DriveDetailView(std::filesystem::path historyFolder, QWidget* parent = nullptr);
    void showDrive(const Dictionary& record, double lowLifeThreshold);
    void showNothing();

    const AttributeTableModel& attributes() const { return *attributes_; }
    HistoryChartView& history() const { return *history_; }
    QWidget& overview() const { return *overview_; }
    // The self-test buttons: short, extended, conveyance, abort.
    QList<QPushButton*> selfTestButtons() const;

  private:
    QWidget* buildOverview();
    QWidget* buildSelfTests();
    void fillIdentity(const Dictionary& record);

    std::filesystem::path historyFolder_;
    QWidget* overview_ = nullptr;
    QLabel* title_ = nullptr;
    QFormLayout* identity_ = nullptr;
    QFormLayout* health_ = nullptr;
    QLabel* healthTitle_ = nullptr;
    AttributeTableModel* attributes_ = nullptr;
    QTableView* attributeTable_ = nullptr;
    HistoryChartView* history_ = nullptr;
    QWidget* selfTests_ = nullptr;
};

}  // namespace kelvane::app
