#pragma once
// The agent's owner object: it holds the drive table, the queues and timers, the status item
// and the drive readers, and runs the start-up sequence. Each feature lives in a file of its
// own (discovery, the log timer, …); this header is their common state.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/drive_detail_view.h"
#include "agent/drive_read_stats.h"
#include "agent/drive_table.h"
#include "agent/sleeping_drives.h"
#include "agent/status_menu.h"
#include "drivedb/database_updater.h"
#include "drivedb/drive_database.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/platform.h"

namespace kelvane::agent {

class DiagnosticReport;
struct LowLifeAlert;

class AppDelegate : public platform::StatusMenuDelegate, public platform::UserNotificationsDelegate {
  public:
    // Builds a drive record from a BSD name, or nothing for a drive the agent does not show.
    using InfoDrive = std::function<std::optional<Dictionary>(const std::string& bsd)>;
    // Makes the drive readers (the one NVMe reader and the one ATA reader of the process) and
    // returns the record builder that uses them.
    using MakeDriveReaders = std::function<InfoDrive(AppDelegate&)>;
    // Appends a history row for a record.
    using LogSmartData = std::function<void(const Dictionary& record)>;
    // Adds the wear-trend keys to a freshly read record, given the alert threshold.
    using AddWearTrend = std::function<void(Dictionary& record, std::int64_t threshold)>;

    AppDelegate(platform::Platform& platform, MakeDriveReaders makeDriveReaders);
    ~AppDelegate() override;

    // Registered defaults, as class initialisation registers them.
    static Dictionary registeredDefaults();

    void awakeFromNib();
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void applicationOpenURLs(const std::vector<std::string>& urls);

    // Discovery.
    void observeDevicesMatching(const Dictionary& matching);
    void enumerateInitialDrives();
    void updateDrives(const std::vector<platform::RegistryObject>& objects, char action);
    void driveRemoved(const std::string& bsd);
    bool driveAdded(const std::string& bsd);  // false when the drive gave no record

    // History.
    void startLogTimer();
    void log_SMARTdata(const Dictionary& record);
    void setLogSmartData(LogSmartData writer) { logSmartData_ = std::move(writer); }
    void setAddWearTrend(AddWearTrend addTrend) { addWearTrend_ = std::move(addTrend); }
    // Asks a drive its power mode without waking it (the CHECK POWER MODE count register);
    // nothing when it cannot be known.
    using PowerModeOf = std::function<std::optional<std::uint8_t>(const std::string& bsd)>;
    void setPowerModeReader(PowerModeOf reader) { powerModeOf_ = std::move(reader); }
    // Called on the drive queue after each pass of the log timer over every drive.
    void setLogPassFinished(std::function<void()> finished) { logPassFinished_ = std::move(finished); }
    void addWearTrend(Dictionary& record) const;

    // Features that the drive paths call into; each one's body belongs to its own feature.
    void menuAddDrive(const Dictionary& record);
    void menuRemoveDrive(const std::string& bsd);
    void updateHealthIndicators();
    void checkLowLifeAlert(const Dictionary& record);
    // The wear-forecast alert, when the setting "wearForecastAlert" has it on.
    void checkWearForecastAlert(const Dictionary& record);
    void saveDrivesAsJSON();
    void cancelReport();

    // The update check: the switch, its timer on the main queue, and the hand-over to the main
    // application.
    void setShouldUpdate(bool shouldUpdate);
    void startUpdateTimer();
    void stopUpdateTimer();
    // Opens the main application (the status menu's open command).
    void launchApplication();
    // The status menu's check-for-updates command: true when the running main application was
    // asked, false when it was launched to check.
    bool checkForUpdateNow();

    // The log upload: the switch, its timer on the upload queue, and one pass.
    void setShouldUpload(bool shouldUpload);
    void startUploadTimer();
    void stopUploadTimer();
    void uploadFiles();

    // The service to the main application. Operations run on the calling client's queue; a
    // reply handler may be empty (nobody waits for the answer).
    using ReplyHandler = platform::IpcConnection::ReplyHandler;
    bool listenerShouldAcceptNewConnection(std::shared_ptr<platform::IpcConnection> connection,
                                           platform::IpcListener::RequestHandler& serve);
    void serveAgentRequest(const std::string& selector, const Array& arguments, ReplyHandler reply);
    void version(const ReplyHandler& reply);
    void agentInfo(const ReplyHandler& reply);
    void echo(const std::string& message, const ReplyHandler& reply);
    void ready(const ReplyHandler& reply);
    void drives(const ReplyHandler& reply);
    void exportAgentLogAsCSV();
    void checkForUpdateNowFor(ReplyHandler reply);
    // Callbacks to the newest client; lost when there is none.
    void currentDrives(const Dictionary& drives);
    void checkForUpdate_dialog(bool userRequest);
    std::shared_ptr<platform::IpcConnection> agentConnection() const;
    Dictionary versionInfo() const;  // the last agentInfo reply

    // Health indicators and low-life alerts.
    void start_pulsateIcon();
    void stop_pulsateIcon();
    unsigned willPresentNotification(const platform::NotificationRequest& request) override;
    void didReceiveNotificationResponse(const platform::NotificationResponse& response) override;

    // The status menu: the desktop's events and the commands of the fixed items.
    void menuWillOpen() override;
    void menuDidClose() override;
    void menuWillHighlightItem(std::int32_t itemId) override;
    void menuItemChosen(std::int32_t itemId) override;
    void quitFromMenu();

    // The diagnostic report: started from the menu or a client, collected in the background,
    // its progress shown in the menu while it runs.
    void sendReport();
    bool reportRunning() const;

    std::optional<Dictionary> infoDrive(const std::string& bsd) const;

    // State that features and tests read.
    DriveTable& drivesDict() { return drivesDict_; }
    const DriveReadStats& readStats() const { return readStats_; }
    const std::string& smartLog() const { return SMARTlog_; }
    std::uint64_t lowLifeThreshold() const { return low_life_threshold_; }
    // The settings file changed under the agent (the settings window): the alert settings are
    // read again and the icon follows them.
    void settingsChangedElsewhere();
    platform::Platform& platform() { return platform_; }
    const StatusMenu& statusMenu() const { return statusMenu_; }
    const DriveDetailView& singleDiskView() const { return singleDiskView_; }
    dispatch::QueuePtr driveQueue() const { return drive_q_; }
    // The process's one drive database, shared by the readers and the download.
    std::shared_ptr<drivedb::DriveDatabase> driveDatabase() const { return driveDatabase_; }
    const drivedb::DatabaseUpdater* databaseUpdater() const { return databaseUpdater_.get(); }

    // The process's one delegate, for callbacks that receive no object.
    static AppDelegate* shared();

  private:
    void registerNotificationCategories();
    void raiseAlert(const LowLifeAlert& alert, const char* category);
    // True when the drive is asleep and stays so this pass (its record then says so).
    bool leaveAsleep(const std::string& bsd);
    bool skipSleepingDrives() const;
    unsigned skipSleepingDrivesLimit() const;
    void startListener();
    void readAlertSettings();
    void followSettingsChanges();
    bool notificationCentreHasCategories() const;
    // Hands the desktop the menu as it stands now.
    void showMenu();
    void refreshOpenMenu();
    void logTranslation();
    void openDriveDatabase();
    void startDatabaseUpdate();
    bool mainApplicationIsRunning() const;
    void updateTimerFired();
    void makeDiagnosticReport();
    void showReportProgress(const std::optional<platform::ReportProgress>& progress);

    platform::Platform& platform_;
    dispatch::Dispatcher& dispatcher_;
    MakeDriveReaders makeDriveReaders_;
    InfoDrive infoDrive_;
    LogSmartData logSmartData_;
    AddWearTrend addWearTrend_;
    std::function<void()> logPassFinished_;
    PowerModeOf powerModeOf_;
    std::unique_ptr<SleepingDrives> sleepingDrives_;
    DriveReadStats readStats_;

    DriveTable drivesDict_;
    std::string SMARTlog_;
    // Read by the log timer's queue, changed on the main queue when the settings change.
    std::atomic<std::uint64_t> low_life_threshold_ = 5;
    std::atomic<bool> wearForecastAlert_ = false;

    dispatch::QueuePtr report_q_, report_q2_, drive_q_, upload_q_;
    std::unique_ptr<dispatch::Group> report_group_, drive_group_;
    std::unique_ptr<dispatch::TimerSource> log_timer_;
    // The switches reach the timers from any client's queue; one change at a time.
    std::mutex timerMutex_;
    std::unique_ptr<dispatch::TimerSource> update_timer_, upload_timer_;
    platform::StatusItem* statusBar_ = nullptr;
    StatusMenu statusMenu_ = StatusMenu::withFixedItems();
    DriveDetailView singleDiskView_;
    std::int32_t detailViewHolder_ = 0;  // the drive item whose submenu holds the detail view
    std::int32_t highlightedItem_ = 0;
    bool menuObserver_ = false;
    std::unique_ptr<platform::IpcListener> listener_;
    mutable std::mutex serviceMutex_;  // agentConn_ and version_info_: any client's queue may reach them
    std::shared_ptr<platform::IpcConnection> agentConn_;
    Dictionary version_info_;
    std::string internalImage_, externalImage_;
    // The drive queue and the main thread both write the widget file; one at a time, so the
    // newest table is always the last one written.
    std::mutex widgetFileMutex_;
    std::shared_ptr<drivedb::DriveDatabase> driveDatabase_;
    std::unique_ptr<drivedb::DatabaseUpdater> databaseUpdater_;
    std::unique_ptr<DiagnosticReport> report_;  // made at start-up; main thread
};

}  // namespace kelvane::agent
