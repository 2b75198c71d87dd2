// Drive discovery: the drives present at start are read one by one on the drive queue; drives
// that arrive or leave later are handled on the main thread as the registry reports them.

#include <chrono>

#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"
#include "platform/registry_keys.h"

namespace kelvane::agent {

namespace {

// The four partition contents the agent accepts, in the order they are enumerated.
constexpr const char* kInitialContents[] = {"GUID_partition_scheme", "FDisk_partition_scheme",
                                            "Apple_partition_scheme", ""};

// Each arrival is read only after this wait, which blocks the thread handling the registry's
// report.
constexpr auto kArrivalSettleTime = std::chrono::milliseconds(500);

}  // namespace

void AppDelegate::observeDevicesMatching(const Dictionary& matching) {
    auto& registry = *platform_.registry;
    // The action character, '+' or '-', tells updateDrives whether the objects arrived or left.
    auto arm = [&](platform::NotificationKind kind, char action) {
        auto present = registry.addNotification(kind, matching,
                                                [action](const std::vector<platform::RegistryObject>& objs) {
                                                    // Reached through shared(), so a report coming after
                                                    // the delegate is destroyed goes nowhere.
                                                    if (auto delegate = AppDelegate::shared())
                                                        delegate->updateDrives(objs, action);
                                                });
        // Draining arms the notification; media present now belong to the initial enumeration.
        for (auto object : present) registry.release(object);
    };
    arm(platform::NotificationKind::FirstMatch, '+');
    arm(platform::NotificationKind::Terminated, '-');
}

void AppDelegate::enumerateInitialDrives() {
    auto& registry = *platform_.registry;
    for (const char* content : kInitialContents) {
        auto services = registry.getMatchingServices(platform::wholeMediaMatching(content));
        for (auto service : services) {
            auto name = registry.property(service, platform::reg::kBSDName);
            registry.release(service);
            if (!name || !name->string()) continue;
            // Reads run one by one on the drive queue inside the group. Unlike an arrival, no wear
            // trend, history row or alert is added here.
            drive_group_->async(drive_q_, [this, bsd = *name->string()] {
                auto record = infoDrive(bsd);
                if (record) readStats_.noteRead(bsd, record, dispatcher_.now());
                if (!record) return;
                drivesDict_.store(bsd, *record);
                // The menu and the indicators change only on the main queue, each from its own
                // copy of the record.
                dispatcher_.mainQueue()->async([this, record = *record] {
                    menuAddDrive(record);
                    updateHealthIndicators();
                });
            });
        }
    }
    // Runs after every queued read has ended: the widget file is written once and the client gets
    // the whole table.
    drive_group_->notify(drive_q_, [this] {
        tsLog::entry("AGT enumerate drives done");
        saveDrivesAsJSON();
        currentDrives(drivesDict_.snapshot());
    });
}

void AppDelegate::updateDrives(const std::vector<platform::RegistryObject>& objects, char action) {
    auto& registry = *platform_.registry;
    for (auto object : objects) {
        auto name = registry.property(object, platform::reg::kBSDName);
        registry.release(object);
        // A missing name becomes empty: a removal then changes only the menu, and an addition
        // gives no record.
        const std::string bsd = name && name->string() ? *name->string() : std::string();
        if (action == '-')
            driveRemoved(bsd);
        else if (!driveAdded(bsd))
            continue;
        saveDrivesAsJSON();
        currentDrives(drivesDict_.snapshot());
    }
}

void AppDelegate::driveRemoved(const std::string& bsd) {
    // The table, the read statistics and the sleeping-drive counts forget the drive before the
    // menu, which follows on the main queue.
    if (!bsd.empty()) {
        drivesDict_.remove(bsd);
        readStats_.forget(bsd);
        if (sleepingDrives_) sleepingDrives_->forget(bsd);
    }
    dispatcher_.mainQueue()->async([this, bsd] {
        menuRemoveDrive(bsd);
        updateHealthIndicators();
    });
}

bool AppDelegate::driveAdded(const std::string& bsd) {
    tsLog::entry("AGT willAddDrive  " + (bsd.empty() ? std::string("(null)") : bsd));
    // Gives a newly arrived medium time to settle before it is read.
    dispatcher_.sleepFor(kArrivalSettleTime);
    auto record = bsd.empty() ? std::nullopt : infoDrive(bsd);
    if (record) readStats_.noteRead(bsd, record, dispatcher_.now());
    if (!record) return false;
    // The trend is added before storing, so the table, the history row and the alerts all see the
    // same record.
    addWearTrend(*record);
    drivesDict_.store(bsd, *record);
    log_SMARTdata(*record);
    dispatcher_.mainQueue()->async([this, record = *record] {
        menuAddDrive(record);
        checkLowLifeAlert(record);
        checkWearForecastAlert(record);
        updateHealthIndicators();
    });
    return true;
}

}  // namespace kelvane::agent
