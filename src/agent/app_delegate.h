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

#include "agent/drive_table.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/platform.h"

namespace kelvane::agent {

class AppDelegate {
  public:
    // Builds a drive record from a BSD name, or nothing for a drive the agent does not show.
    using InfoDrive = std::function<std::optional<Dictionary>(const std::string& bsd)>;
    // Makes the drive readers (the one NVMe reader and the one ATA reader of the process) and
    // returns the record builder that uses them.
    using MakeDriveReaders = std::function<InfoDrive(AppDelegate&)>;
    // Appends a history row for a record.
    using LogSmartData = std::function<void(const Dictionary& record)>;

    AppDelegate(platform::Platform& platform, MakeDriveReaders makeDriveReaders);
    ~AppDelegate();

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

    // History.
    void startLogTimer();
    void log_SMARTdata(const Dictionary& record);
    void setLogSmartData(LogSmartData writer) { logSmartData_ = std::move(writer); }

    // Features that the drive paths call into; each one's body belongs to its own feature.
    void menuAddDrive(const Dictionary& record);
    void menuRemoveDrive(const std::string& bsd);
    void updateHealthIndicators();
    void checkLowLifeAlert(const Dictionary& record);
    void saveDrivesAsJSON();
    void currentDrives(const Dictionary& drives);
    void setShouldUpdate(bool shouldUpdate);
    void setShouldUpload(bool shouldUpload);

    std::optional<Dictionary> infoDrive(const std::string& bsd) const;

    // State that features and tests read.
    DriveTable& drivesDict() { return drivesDict_; }
    const std::string& smartLog() const { return SMARTlog_; }
    std::uint64_t lowLifeThreshold() const { return low_life_threshold_; }
    platform::Platform& platform() { return platform_; }
    dispatch::QueuePtr driveQueue() const { return drive_q_; }

    // The process's one delegate, for callbacks that receive no object.
    static AppDelegate* shared();

  private:
    void registerNotificationCategories();
    void logTranslation();

    platform::Platform& platform_;
    dispatch::Dispatcher& dispatcher_;
    MakeDriveReaders makeDriveReaders_;
    InfoDrive infoDrive_;
    LogSmartData logSmartData_;

    DriveTable drivesDict_;
    std::string SMARTlog_;
    std::uint64_t low_life_threshold_ = 5;

    dispatch::QueuePtr report_q_, report_q2_, drive_q_, upload_q_;
    std::unique_ptr<dispatch::Group> report_group_, drive_group_;
    std::unique_ptr<dispatch::TimerSource> log_timer_;
    platform::StatusItem* statusBar_ = nullptr;
    std::unique_ptr<platform::IpcListener> listener_;
    std::string internalImage_, externalImage_;
    // The drive queue and the main thread both write the widget file; one at a time, so the
    // newest table is always the last one written.
    std::mutex widgetFileMutex_;
};

}  // namespace kelvane::agent
