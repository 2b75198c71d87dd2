/*
 * The agent's lifetime: construction registers the defaults; launch builds the report queues and
 * status item, then the drive queues, the listener, the history folder, the settings, the
 * notification categories, the drive database and readers, and finally discovers drives and starts
 * the timers; the destructor detaches everything the desktop or other queues could still call back
 * into. A process-wide pointer lets callbacks that receive no object reach the delegate.
 */
#include "agent/app_delegate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "agent/agent_names.h"
#include "agent/diagnostic_report.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

namespace {

// Set once launch has made the queues and status item; read without a lock by registry callbacks
// through shared().
std::atomic<AppDelegate*> g_delegate{nullptr};

// "10.14" ≤ version, compared part by part as numbers ("10.9" < "10.14").
bool versionAtLeast(const std::string& version, std::initializer_list<int> minimum) {
    size_t pos = 0;
    // Example: "10.9" against {10, 14}: the first part 10 matches, pos moves past the dot, and 9 ≠
    // 14 returns 9 > 14, false. "11" returns true at once. "10" runs out of parts and returns
    // false. A part that is not a number reads as 0.
    for (int want : minimum) {
        if (pos >= version.size()) return false;
        size_t end = version.find('.', pos);
        int have = std::atoi(version.substr(pos, end - pos).c_str());
        if (have != want) return have > want;
        pos = end == std::string::npos ? version.size() : end + 1;
    }
    // Every part equal, as in "10.14" or "10.14.6", counts as reaching the minimum.
    return true;
}

}  // namespace

AppDelegate::AppDelegate(platform::Platform& platform, MakeDriveReaders makeDriveReaders)
    : platform_(platform), dispatcher_(*platform.dispatcher), makeDriveReaders_(std::move(makeDriveReaders)) {
    // Registered at construction, so a lookup made before launch already sees these values.
    platform_.defaults->registerDefaults(registeredDefaults());
}

AppDelegate::~AppDelegate() {
    // Settings changes and the log timer are stopped first, so neither can fire while the rest of
    // the delegate is torn down.
    if (platform_.defaults) platform_.defaults->stopFollowingChanges();
    if (log_timer_) log_timer_->cancel();
    {
        // Under timerMutex_, since the update and upload switches change these timers from
        // clients' queues.
        std::lock_guard lock(timerMutex_);
        update_timer_.reset();
        upload_timer_.reset();
    }
    // The desktop outlives the agent in tests; it must not call back into a delegate that is gone.
    if (statusBar_) {
        statusBar_->setMenuObserver({});
        statusBar_->setMenuDelegate(nullptr);
    }
    if (platform_.notifications) platform_.notifications->setDelegate(nullptr);
    AppDelegate* self = this;
    // The shared pointer is cleared only while it still names this delegate; destroying another
    // delegate leaves the registered one in place.
    g_delegate.compare_exchange_strong(self, nullptr);
}

AppDelegate* AppDelegate::shared() {
    return g_delegate.load();
}

Dictionary AppDelegate::registeredDefaults() {
    return Dictionary{{"NSFullScreenMenuItemEverywhere", Value(false)},
                      {"NSDisabledDictationMenuItem", Value(true)},
                      {"NSDisabledCharacterPaletteMenuItem", Value(true)}};
}

void AppDelegate::awakeFromNib() {
    tsLog::entry("AGT awake");
}

void AppDelegate::applicationDidFinishLaunching() {
    tsLog::entry("AGT open");

    report_group_ = std::make_unique<dispatch::Group>(dispatcher_);
    report_q_ = dispatcher_.makeSerialQueue(names::kReportQueue);
    report_q2_ = dispatcher_.makeSerialQueue(names::kReportQueue2);
    makeDiagnosticReport();

    statusBar_ = &platform_.statusBar->createStatusItem();
    statusBar_->setImage(names::kMenuIcon, /*isTemplate=*/true, 16, 16);
    statusBar_->setMenuDelegate(this);
    showMenu();

    drive_group_ = std::make_unique<dispatch::Group>(dispatcher_);
    drive_q_ = dispatcher_.makeSerialQueue(names::kDriveQueue);
    upload_q_ = dispatcher_.makeSerialQueue(names::kUploadQueue);

    internalImage_ = names::kInternalDriveImage;
    externalImage_ = names::kExternalDriveImage;

    // Stored before the listener and the registry notifications exist, since their callbacks find
    // the delegate through shared().
    g_delegate.store(this);

    startListener();

    tsLog::entry("AGT notify app agent is listening");
    // Posted only after the listener has resumed, so a client answering the notification finds the
    // service.
    platform_.ipc->postNotification(names::kAgentReadyNotification);

    SMARTlog_ = platform_.paths->smartHistoryDirectory(platform_.bundleInfo->string("CFBundleName")).string();
    std::error_code ignored;
    // The error is ignored: a folder that exists already is the usual case.
    std::filesystem::create_directories(SMARTlog_, ignored);

    // Must precede the categories, which read wearForecastAlert_, and the sleeping-drive tracker,
    // which takes the two settings.
    readAlertSettings();
    followSettingsChanges();
    sleepingDrives_ = std::make_unique<SleepingDrives>(skipSleepingDrives(), skipSleepingDrivesLimit());

    registerNotificationCategories();

    openDriveDatabase();
    // Made after the database is open, since the readers share it. Without a maker the builder
    // stays empty and no drive gives a record.
    infoDrive_ = makeDriveReaders_ ? makeDriveReaders_(*this) : InfoDrive{};

    startDatabaseUpdate();

    // Armed before the enumeration; arming drains the media present now, which the enumeration
    // reads instead.
    observeDevicesMatching(platform::wholeMediaMatching());

    tsLog::entry("AGT enumerate drives...");
    enumerateInitialDrives();

    startLogTimer();

    setShouldUpdate(platform_.defaults->boolean(names::kShouldUpdateAutomatically));
    setShouldUpload(platform_.defaults->boolean(names::kShouldSendLogs));

    logTranslation();
}

bool AppDelegate::skipSleepingDrives() const {
    const auto set = platform_.defaults->object(names::kSkipSleepingDrives);
    // An unset key means on.
    return !set || set->toBool(true);
}

unsigned AppDelegate::skipSleepingDrivesLimit() const {
    const auto set = platform_.defaults->object(names::kSkipSleepingDrivesLimit);
    if (!set || !set->isNumber()) return names::kDefaultSkipSleepingDrivesLimit;
    const std::int64_t limit = set->toInt64();
    // A value that is not a number gives 12; a negative one clamps to 0 (never), and 250000 clamps
    // to 100000.
    constexpr std::int64_t kLongest = 100000;  // about a year of passes; more is "never"
    return static_cast<unsigned>(std::clamp<std::int64_t>(limit, 0, kLongest));
}

// Systems before 10.14 have no notification categories; every system Kelvane runs on elsewhere has.
bool AppDelegate::notificationCentreHasCategories() const {
    const auto version = platform_.systemInfo->osProductVersion();
    // An empty version counts as new enough. "10.13.6" gives false, "10.14" true.
    return version.empty() || versionAtLeast(version, {10, 14});
}

void AppDelegate::registerNotificationCategories() {
    // The delegate is set even on older systems, so presented notifications and responses still
    // reach it.
    platform_.notifications->setDelegate(this);
    if (!notificationCentreHasCategories()) return;
    std::vector<platform::NotificationCategory> categories{platform::NotificationCategory{
        names::kLowLifeCategory, {{names::kLowLifeInfoAction, names::kLowLifeInfoActionTitle}}}};
    // The forecast's category exists only while its alert is on, so a desktop lists no kind of
    // notification that can never come.
    if (wearForecastAlert_)
        categories.push_back(platform::NotificationCategory{
            names::kWearForecastCategory,
            {{names::kWearForecastInfoAction, names::kLowLifeInfoActionTitle}}});
    platform_.notifications->setCategories(std::move(categories));
}

void AppDelegate::logTranslation() {
    auto translated = platform_.systemInfo->processTranslated();
    tsLog::entry(std::string("APP process rosetta-translated: ") +
                 (translated && *translated != 0 ? "yes" : "no"));
}

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    std::string list = "(";
    // Example: {"a", "b"} is printed as "(a, b)".
    for (size_t i = 0; i < urls.size(); ++i) list += (i ? ", " : "") + urls[i];
    std::fprintf(stderr, "%s)\n", list.c_str());
    platform_.workspace->openApplication(names::kMainApplication);
}

std::optional<Dictionary> AppDelegate::infoDrive(const std::string& bsd) const {
    // Empty until launch has made the readers; then nothing comes back for any drive.
    return infoDrive_ ? infoDrive_(bsd) : std::nullopt;
}

}  // namespace kelvane::agent
