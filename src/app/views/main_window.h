#pragma once
// Kelvane's main window: the agent's banner when it is not running, the drive list, and the
// selected drive in detail. It shows what the agent link reports and nothing else.

#include <filesystem>

#include <QMainWindow>

#include "app/app_settings.h"
#include "app/login_start.h"
#include "foundation/value.h"

class QSettings;

class QTableView;

namespace kelvane::app {

class AgentBanner;
class AgentLink;
class DriveDetailView;
class DriveListModel;
class SelfTests;

struct MainWindowOptions {
    std::filesystem::path historyFolder;  // where the agent keeps the drives' history files
    std::filesystem::path settingsFile;   // "" for ~/.config/kelvane/kelvane-app.conf
    // The agent's settings file, where the low-life threshold reaches the agent; "" for none.
    std::filesystem::path agentDefaultsFile;
    std::string systemctl = "systemctl";  // asked about starting the agent at login
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(AgentLink& agent, SelfTests& selfTests, MainWindowOptions options, QWidget* parent = nullptr);

    const DriveListModel& drives() const { return *drives_; }
    QTableView& driveList() const { return *driveList_; }
    DriveDetailView& detail() const { return *detail_; }
    AgentBanner& banner() const { return *banner_; }
    // Selects a drive by its BSD name; false when the list does not hold it.
    bool selectDrive(const std::string& bsd);
    const AppSettings& settings() const { return settings_; }
    // Takes the person's choices: kept, shown, and passed to the agent.
    void applySettings(const AppSettings& settings);
    void openSettings();

  Q_SIGNALS:
    void drivesShown(int count);

  private:
    void showDrives(const Dictionary& table);
    void showSelectedDrive();
    void showUpdateCheck(bool userRequest);
    void buildMenus();
    void passChoicesToAgent();
    void passThresholdToAgent();

    AgentLink& agent_;
    MainWindowOptions options_;
    QSettings* store_;
    AppSettings settings_;
    LoginStart loginStart_;
    bool choicesPending_ = false;  // changed while the agent could not be told
    AgentBanner* banner_;
    DriveListModel* drives_;
    QTableView* driveList_;
    DriveDetailView* detail_;
};

}  // namespace kelvane::app
