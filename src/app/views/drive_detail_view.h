#pragma once
// The selected drive in detail: who it is, its SMART attributes or NVMe health, its history,
// and its self-tests.

#include <filesystem>

#include <QTabWidget>

#include "foundation/value.h"

class QFormLayout;
class QLabel;
class QProgressBar;
class QTableView;
class QTableWidget;
class QPushButton;

namespace kelvane::app {

class AttributeTableModel;
struct DriveLogs;
class HistoryChartView;
class SelfTests;

class DriveDetailView : public QTabWidget {
    Q_OBJECT
  public:
    DriveDetailView(std::filesystem::path historyFolder, SelfTests& selfTests, QWidget* parent = nullptr);
    void showDrive(const Dictionary& record, double lowLifeThreshold);
    void showNothing();

    const AttributeTableModel& attributes() const { return *attributes_; }
    HistoryChartView& history() const { return *history_; }
    QWidget& overview() const { return *overview_; }
    // The self-test buttons: short, extended, conveyance, abort; and what the page says.
    QList<QPushButton*> selfTestButtons() const;
    QString selfTestText() const;
    // The self-test page's progress bar, the line above it, and the self-test log's rows.
    const QProgressBar& selfTestProgress() const { return *progress_; }
    QString selfTestSummaryText() const;
    const QTableWidget& selfTestResults() const { return *results_; }
    QString errorLogText() const;
    QString capabilitiesText() const;

  private:
    QWidget* buildOverview();
    QWidget* buildSelfTests();
    void fillIdentity(const Dictionary& record);
    void offerSelfTests(const Dictionary& record);
    void readLogs(const Dictionary& record, bool anotherDrive);
    void showLogs(const QString& disk, const DriveLogs& logs);
    void enableSelfTestButtons(const DriveLogs& logs);
    void showSelfTestResults(const DriveLogs& logs);
    void clearLogs(const QString& why);

    std::filesystem::path historyFolder_;
    QWidget* overview_ = nullptr;
    QLabel* title_ = nullptr;
    QFormLayout* identity_ = nullptr;
    QFormLayout* health_ = nullptr;
    QLabel* healthTitle_ = nullptr;
    AttributeTableModel* attributes_ = nullptr;
    QTableView* attributeTable_ = nullptr;
    HistoryChartView* history_ = nullptr;
    SelfTests& selfTests_;
    QLabel* selfTestStatus_ = nullptr;
    QList<QPushButton*> selfTestButtons_;
    QProgressBar* progress_ = nullptr;
    QLabel* testSummary_ = nullptr;
    QTableWidget* results_ = nullptr;
    QLabel* capabilities_ = nullptr;
    QLabel* errorLog_ = nullptr;
    std::string disk_;
    bool nvme_ = false;
    bool testsOffered_ = false;
};

}  // namespace kelvane::app
