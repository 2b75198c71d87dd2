// kelvane-agent: the per-user agent. On the simulated computer (the default) it runs against a
// fixture under a sandbox root; on Linux against the real drives.

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "agent/app_delegate.h"
#include "agent/drive_readers.h"
#include "agent/fleet_metrics.h"
#include "agent/smart_history.h"
#include "agent/wear_trends.h"
#include "agent_options.h"
#include "common/sim_world.h"
#include "eventlog/event_log_file.h"
#include "eventlog/ts_log.h"
#include "foundation/files/atomic_replace.h"
#include "foundation/value_json.h"
#include "metrics_server.h"
#include "platform/archive/zip_archiver.h"
#include "platform/curl/curl_http.h"
#include "platform/dbus/dbus_application.h"
#include "platform/dbus/dbus_ipc.h"
#include "platform/dbus/dbus_report_window.h"
#include "platform/dbus/dbus_widget_center.h"
#include "platform/dbus/forwarding_drive_plugins.h"
#include "platform/desktop_dbus/dbus_desktop.h"
#include "platform/desktop_dbus/desktop_entry_workspace.h"
#include "platform/desktop_text.h"
#include "platform/linux/agent_journal.h"
#include "platform/linux/linux_drive_world.h"
#include "platform/linux/linux_profiler.h"
#include "platform/linux/linux_software.h"
#include "platform/linux/xdg_email.h"
#include "platform/memory/report_recorders.h"
#include "termination_watch.h"

namespace {

using kelvane::agentapp::AgentOptions;

// How long an orderly stop may take after SIGTERM before the agent ends regardless.
constexpr std::chrono::milliseconds kTerminationGrace{5000};

bool writeWhole(const std::filesystem::path& file, const std::string& text) {
    auto temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

// The metrics text in place of the file's, atomically, so a collector never reads half of it.
// A failure is logged when it starts, not again at every pass while it lasts; true when written.
bool writeMetricsFile(const std::filesystem::path& file, const std::string& text, bool wasFailing) {
    kelvane::files::AtomicReplacement replacement(file);
    replacement.write(text);
    if (const auto error = replacement.commit()) {
        if (!wasFailing)
            kelvane::tsLog::entry("AGT cannot write the metrics file " + file.string() + ": " +
                                  error.message());
        return false;
    }
    if (wasFailing) kelvane::tsLog::entry("AGT metrics file written again: " + file.string());
    return true;
}

// A dump as JSON: plain, or typed so that integers keep their width and sign.
std::string jsonDump(const kelvane::Value& value, bool typed) {
    return (typed ? kelvane::toTypedJson(value).dump(2) : kelvane::toJsonText(value)) + "\n";
}

// Passes notifications on to the desktop and keeps a copy of each, for --dump-notifications.
class NotificationsRecorder : public kelvane::platform::UserNotifications {
  public:
    explicit NotificationsRecorder(kelvane::platform::UserNotifications& desktop) : desktop_(desktop) {}
    void setDelegate(kelvane::platform::UserNotificationsDelegate* delegate) override {
        desktop_.setDelegate(delegate);
    }
    void setCategories(std::vector<kelvane::platform::NotificationCategory> categories) override {
        categories_ = categories;
        desktop_.setCategories(std::move(categories));
    }
    void add(kelvane::platform::NotificationRequest request) override {
        {
            std::lock_guard lock(mutex_);
            text_ += kelvane::platform::renderNotificationText(request, categories_);
        }
        desktop_.add(std::move(request));
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    kelvane::platform::UserNotifications& desktop_;
    std::vector<kelvane::platform::NotificationCategory> categories_;
    mutable std::mutex mutex_;
    std::string text_;
};

// Writes what the agent leaves behind that the options ask for; false after telling why not.
bool writeDumps(const AgentOptions& options, kelvane::agent::AppDelegate& app,
                const kelvane::platform::StatusBar& statusBar, const NotificationsRecorder& notifications) {
    if (options.dumpTable &&
        !writeWhole(*options.dumpTable,
                    jsonDump(kelvane::Value(app.drivesDict().snapshot()), options.dumpTyped))) {
        std::fprintf(stderr, "kelvane-agent: cannot write the drive table to %s\n",
                     options.dumpTable->c_str());
        return false;
    }
    if (options.dumpMenu) {
        const auto* item = statusBar.statusItem();
        const std::string text = item ? kelvane::platform::renderStatusItemText(*item) : "No status item\n";
        if (!writeWhole(*options.dumpMenu, text)) {
            std::fprintf(stderr, "kelvane-agent: cannot write the menu to %s\n", options.dumpMenu->c_str());
            return false;
        }
    }
    if (options.dumpNotifications && !writeWhole(*options.dumpNotifications, notifications.text())) {
        std::fprintf(stderr, "kelvane-agent: cannot write the notifications to %s\n",
                     options.dumpNotifications->c_str());
        return false;
    }
    return true;
}

// Where the tray finds Kelvane's icons when they are not installed in the system's icon themes
// (a build run from its tree): KELVANE_ICON_THEME_PATH, e.g. the source tree's data/icons.
std::string iconThemePath() {
    const char* path = std::getenv("KELVANE_ICON_THEME_PATH");
    return path ? path : "";
}

// The panel icons as pixels: installed under share/kelvane beside the program
// ("/usr/bin/kelvane-agent" -> "/usr/share/kelvane/tray"), else as this build drew them.
std::filesystem::path trayPixmapFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    auto installed = program.parent_path().parent_path() / "share/kelvane/tray";
    if (!error && std::filesystem::is_directory(installed, error)) return installed;
    return std::filesystem::path(KELVANE_RESOURCE_DIR) / "tray";
}

// Exit status when the agent's name on the session bus is owned by another agent already.
constexpr int kBusUnavailable = 4;

// What the agent has of the session bus: its connection, or why it has none.
struct SessionBus {
    kelvane::platform::dbus::BusConnection* bus = nullptr;
    std::string unavailable;  // the reason there is no bus, for the event log
};

// Runs the agent on a platform until the run ends, then writes the drive table if asked.
int runAgentOnDesktop(kelvane::platform::Platform& desktopPlatform, const AgentOptions& options,
                      const SessionBus& session);

// With --desktop dbus the agent's desktop services go on the session bus. Without a session bus
// (a console login, a system that starts no user bus) the agent still watches the drives and
// keeps their history and its event log; only what needs the bus is missing, and it says so.
int runAgent(kelvane::platform::Platform& platform, const AgentOptions& options) {
    using namespace kelvane;
    if (options.effectiveDesktop() == AgentOptions::Desktop::Sim)
        return runAgentOnDesktop(platform, options, {});
    auto& dispatcher = *platform.dispatcher;
    std::unique_ptr<platform::dbus::BusConnection> bus;
    std::unique_ptr<platform::desktop_dbus::DbusDesktop> desktop;
    try {
        bus = platform::dbus::BusConnection::session();
        desktop = std::make_unique<platform::desktop_dbus::DbusDesktop>(
            [main = dispatcher.mainQueue()](std::function<void()> task) { main->async(std::move(task)); },
            [](const std::string& line) { tsLog::entry(line); }, iconThemePath(),
            platform::desktop_dbus::IconPixmapFolder(trayPixmapFolder()));
    } catch (const platform::dbus::BusError& e) {
        std::fprintf(stderr, "kelvane-agent: %s; going on without the desktop\n", e.what());
        return runAgentOnDesktop(
            platform, options,
            {nullptr, std::string("AGT session bus unavailable: no service, tray, notifications or widget "
                                  "reloads; drives are still watched: ") +
                          e.what()});
    }
    std::atomic<bool> lost{false};
    platform::dbus::DbusIpc ipc(*bus, dispatcher, [&lost, &dispatcher](const std::string& problem) {
        std::fprintf(stderr, "kelvane-agent: %s\n", problem.c_str());
        lost = true;
        dispatcher.stop();
    });
    platform::dbus::DbusWidgetCenter widgets(ipc);
    platform::dbus::DbusReportWindow reportWindow(ipc);
    platform.ipc = &ipc;
    platform.widgetCenter = &widgets;
    platform.reportWindow = &reportWindow;
    platform.statusBar = &desktop->statusBar();
    platform.notifications = &desktop->notifications();
    // The main application is found, asked whether it runs and opened through its desktop entry.
    platform::desktop_dbus::DesktopEntryWorkspace workspace(bus.get());
    platform.workspace = &workspace;
    int status = runAgentOnDesktop(platform, options, {bus.get(), ""});
    return lost ? kBusUnavailable : status;
}

int runAgentOnDesktop(kelvane::platform::Platform& desktopPlatform, const AgentOptions& options,
                      const SessionBus& session) {
    using namespace kelvane;
    NotificationsRecorder notifications(*desktopPlatform.notifications);
    auto platform = desktopPlatform;
    platform.notifications = &notifications;
    auto& dispatcher = *platform.dispatcher;
    // Declared first, so it still watches while everything below is torn down.
    agentapp::TerminationWatch termination(dispatcher, kTerminationGrace);
    tsLog::install(std::make_shared<EventLogFile>(*platform.paths, *platform.systemInfo, dispatcher));
    if (!session.unavailable.empty()) tsLog::entry(session.unavailable);

    agent::AppDelegate app(platform, agent::makeDriveReaders);
    agent::SmartHistory history(
        platform.paths->smartHistoryDirectory(platform.bundleInfo->string("CFBundleName")),
        [&dispatcher] { return dispatcher.now(); });
    app.setLogSmartData([&history](const Dictionary& record) { history.log_SMARTdata(record); });
    agent::WearTrends trends([&history](const Dictionary& record) { return history.fileFor(record); });
    app.setAddWearTrend(
        [&trends](Dictionary& record, std::int64_t threshold) { trends.addTrendKeys(record, threshold); });
    const auto renderMetrics = [&app] {
        return agent::fleetMetricsText(app.drivesDict().snapshot(), app.readStats().snapshot());
    };
    if (options.metricsFile)
        app.setLogPassFinished([file = *options.metricsFile, renderMetrics, failing = false]() mutable {
            failing = !writeMetricsFile(file, renderMetrics(), failing);
        });
    std::optional<agentapp::MetricsServer> metrics;
    if (options.metricsListen) {
        metrics.emplace(renderMetrics);
        std::string problem;
        if (!metrics->start(*options.metricsListen, problem)) {
            std::fprintf(stderr, "kelvane-agent: --metrics-listen: %s\n", problem.c_str());
            tsLog::install(nullptr);
            return 2;
        }
        const std::string where =
            "http://" + options.metricsListen->host + ":" + std::to_string(metrics->port()) + "/metrics";
        tsLog::entry("AGT metrics served at " + where);
        std::fprintf(stderr, "kelvane-agent: metrics at %s\n", where.c_str());
    }
    // Links and activations from the desktop (the widget's clicks) reach the agent's URL handling.
    std::optional<platform::dbus::DbusApplication> application;
    if (session.bus)
        application.emplace(
            *session.bus, platform::dbus::agentBusService().path,
            [&app, main = dispatcher.mainQueue()](std::vector<std::string> urls) {
                main->async([&app, urls = std::move(urls)] { app.applicationOpenURLs(urls); });
            });

    dispatcher.mainQueue()->async([&app] {
        app.awakeFromNib();
        app.applicationDidFinishLaunching();
    });
    if (options.runForSeconds)
        dispatcher.runFor(std::chrono::duration_cast<dispatch::Duration>(
            std::chrono::duration<double>(*options.runForSeconds)));
    else
        dispatcher.runMainLoop();

    application.reset();
    tsLog::flush();
    tsLog::install(nullptr);
    dispatcher.shutdown();  // no task may outlive the agent it works for
    return writeDumps(options, app, *platform.statusBar, notifications) ? 0 : 1;
}

kelvane::dispatch::Dispatcher::ClockMode clockMode(const AgentOptions& options) {
    return options.virtualTime ? kelvane::dispatch::Dispatcher::ClockMode::Virtual
                               : kelvane::dispatch::Dispatcher::ClockMode::Real;
}

int runSim(const AgentOptions& options) {
    using namespace kelvane;
    dispatch::Dispatcher dispatcher(clockMode(options));
    const auto computer = apps::loadSimComputer("kelvane-agent", options, dispatcher);
    if (!computer) return 2;
    computer->scheduleEvents([](const std::string& line) { tsLog::entry(line); });
    int status = runAgent(computer->platform(), options);
    if (options.dumpDefaults &&
        !writeWhole(*options.dumpDefaults,
                    jsonDump(Value(computer->software().defaults.stored()), options.dumpTyped))) {
        std::fprintf(stderr, "kelvane-agent: cannot write the defaults to %s\n",
                     options.dumpDefaults->c_str());
        return 1;
    }
    return status;
}

// A program of ours beside the agent (the `kelvane` client, `kelvane-probe`): installed in the
// same folder, or in the build tree's own folder for it.
std::filesystem::path kelvaneProgram(const std::string& name) {
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    auto installed = folder / name;
    if (!error && std::filesystem::exists(installed, error)) return installed;
    return folder.parent_path() / name / name;
}

int runLinux(const AgentOptions& options) {
    using namespace kelvane;
    dispatch::Dispatcher dispatcher(clockMode(options));
    platform::linux_::LinuxSoftware software;
    platform::linux_::LinuxDriveWorldOptions worldOptions;
    // Facts about drives that the agent cannot read (no rights, a bridge without pass-through)
    // go to the event log once per drive.
    worldOptions.notice = [](const std::string& message) { tsLog::entry("AGT " + message); };
    auto main = dispatcher.mainQueue();
    platform::linux_::LinuxDriveWorld drives([main](std::function<void()> f) { main->async(std::move(f)); },
                                             worldOptions);
    platform::curl::CurlHttp http;  // the system's trust store
    platform::Platform platform{.dispatcher = &dispatcher,
                                .registry = &drives.registry(),
                                .diskArbitration = &drives.diskArbitration(),
                                .driveNaming = &drives.driveNaming(),
                                .drivePlugins = &drives.drivePlugins(),
                                .http = &http};
    platform::useSoftware(platform, software);
    // The diagnostic report: Kelvane's own collectors, a zip written in-process, the desktop's
    // mail program; its progress goes on the bus (or nowhere without one).
    platform::linux_::LinuxProfiler profiler(kelvaneProgram("kelvane"), kelvaneProgram("kelvane-probe"));
    platform::linux_::AgentJournal agentJournal;
    platform::archive::ZipArchiver archiver;
    platform::linux_::XdgEmailComposer email(dispatcher.makeSerialQueue("com.tessaro.report_mail"));
    platform::memory::RecordingReportWindow unseenReportWindow;
    platform.profiler = &profiler;
    platform.archiver = &archiver;
    platform.email = &email;
    platform.reportWindow = &unseenReportWindow;
    platform.serviceManagerLog = &agentJournal;
    // An ordinary user may not send ATA or NVMe commands: where a drive refuses this process, its
    // SMART data is read through the privileged helper on the system bus, when there is one.
    std::unique_ptr<platform::dbus::BusConnection> systemBus;
    try {
        systemBus = platform::dbus::BusConnection::system();
    } catch (const platform::dbus::BusError&) {
        // No system bus, no helper: the drives that refuse this process are listed without SMART
        // data, as the event log says of each.
    }
    std::optional<platform::dbus::ForwardingDrivePlugins> forwarding;
    if (systemBus) {
        forwarding.emplace(drives.drivePlugins(), drives.registry(), *systemBus,
                           [](const std::string& line) { tsLog::entry("AGT " + line); });
        platform.drivePlugins = &*forwarding;
    }
    if (!software.defaults.loadProblem().empty())
        std::fprintf(stderr, "kelvane-agent: settings not read: %s\n",
                     software.defaults.loadProblem().c_str());
    std::string hotplugError;
    if (!drives.watchHotplug(dispatcher, hotplugError))
        std::fprintf(stderr, "kelvane-agent: drives attached later will not be seen: %s\n",
                     hotplugError.c_str());
    return runAgent(platform, options);
}

}  // namespace

int main(int argc, char** argv) {
    // glibc gives every thread that allocates an arena of its own, kept after the thread ends;
    // the agent's few threads allocate little, and two arenas hold it with ~1.3 MB less resident.
    ::mallopt(M_ARENA_MAX, 2);
    auto parsed = kelvane::agentapp::parseAgentOptions(argc, argv);
    if (const auto status =
            kelvane::apps::exitStatusBeforeRun("kelvane-agent", parsed, kelvane::agentapp::agentUsage()))
        return *status;
    // Before any thread starts, so that only the main thread takes them once the run watches.
    kelvane::agentapp::blockTerminationSignals();
    return parsed.options->world == AgentOptions::World::Linux ? runLinux(*parsed.options)
                                                               : runSim(*parsed.options);
}
