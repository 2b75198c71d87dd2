#pragma once
// Kelvane's main window: the agent's banner when it is not running, the drive list, and the
// selected drive in detail. It shows what the agent link reports and nothing else.

#include <filesystem>

#include <QMainWindow>

#include "foundation/value.h"

class QTableView;

namespace kelvane::app {

class AgentBanner;
class AgentLink;
class DriveDetailView;
class DriveListModel;

struct MainWindowOptions {
    std::filesystem::path historyFolder;  // where the agent keeps the drives' history files
    int lowLifeThreshold = 5;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(AgentLink& agent, MainWindowOptions options, QWidget* parent = nullptr);

    const DriveListModel& drives() const { return *drives_; }
    QTableView& driveList() const { return *driveList_; }
    DriveDetailView& detail() const { return *detail_; }
    AgentBanner& banner() const { return *banner_; }
    // Selects a drive by its BSD name; false when the list does not hold it.
    bool selectDrive(const std::string& bsd);

  Q_SIGNALS:
    void drivesShown(int count);

  private:
    void showDrives(const Dictionary& table);
    void showSelectedDrive();
    void showUpdateCheck(bool userRequest);

    AgentLink& agent_;
    MainWindowOptions options_;
    AgentBanner* banner_;
    DriveListModel* drives_;
    QTableView* driveList_;
    DriveDetailView* detail_;
};

}  // namespace kelvane::app
