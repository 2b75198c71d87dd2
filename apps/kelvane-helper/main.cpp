// kelvane-helper: the privileged helper. On the simulated computer (the default) it works on
// the original layout under a sandbox root; on Linux it is a root system service.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/sim_world.h"
#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "eventlog/event_log_file.h"
#include "helper_options.h"
#include "platform/dbus/dbus_ipc.h"
#include "platform/dbus/polkit_authority.h"
#include "platform/linux/linux_drive_world.h"
#include "platform/linux/linux_helper_system.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/linux_software.h"
#include "platform/sim/sim_helper_system.h"

namespace {

using kelvane::helperapp::HelperOptions;

// SIGINT and SIGTERM stop the main loop; blocked before any thread starts so that only the
// waiting thread takes them.
class TerminationSignals {
  public:
    // The mask is per thread and inherited by threads started later. Built in main before any
    // dispatcher or other thread exists, it leaves the three signals blocked everywhere and
    // pending until a sigwait takes them.
    TerminationSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);  // our own wake-up at the end of the run
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    // The waiting thread takes exactly one signal and returns: SIGINT or SIGTERM stop the
    // dispatcher, and SIGUSR1 only ends the wait. A second termination signal after the first
    // stays pending, since nothing waits any more.
    void watch(kelvane::dispatch::Dispatcher& dispatcher) {
        thread_ = std::thread([this, &dispatcher] {
            int signal = 0;
            sigwait(&set_, &signal);
            if (signal != SIGUSR1) dispatcher.stop();
        });
    }
    // Without a thread from watch, as when the simulated computer fails to load, there is nothing
    // to wake. Otherwise SIGUSR1 goes to that thread alone so its sigwait returns and the join
    // cannot hang.
    ~TerminationSignals() {
        if (!thread_.joinable()) return;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

  private:
    sigset_t set_;
    std::thread thread_;
};

// The applications the simulated computer's workspace knows ("applications" of the fixture).
std::set<std::string> fixtureApplications(const std::filesystem::path& fixture) {
    std::set<std::string> out;
    std::ifstream in(fixture);
    // Parsed without exceptions: a missing file or invalid JSON gives a value that is not an
    // object, so the set comes back empty. Entries that are not strings are skipped and duplicates
    // collapse.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_object() && json.contains("applications") && json["applications"].is_array())
        for (const auto& a : json["applications"])
            if (a.is_string()) out.insert(a.get<std::string>());
    return out;
}

// Exit status when the system bus cannot be reached or the helper's name is taken.
constexpr int kBusUnavailable = 4;

// Runs the helper's service until the run ends; the status is the one the helper exits with.
int serve(kelvane::daemon::HelperWorld world, const HelperOptions& options, const int& exitStatus) {
    using namespace kelvane;
    // exitStatus is taken by reference because the helper system's exit callback sets it while the
    // loop runs; it is read only after the loop ends.
    auto& dispatcher = *world.platform.dispatcher;
    tsLog::install(
        std::make_shared<EventLogFile>(*world.platform.paths, *world.platform.systemInfo, dispatcher));
    daemon::ops service(world, daemon::names::helperBundleInfo(KELVANE_BUILD_HASH), "kelvane-helper");
    // Posted to the main queue, so the listener starts from inside the loop that runFor or
    // runMainLoop begins.
    dispatcher.mainQueue()->async([&service] { service.startListener(); });
    // --run-for is fractional seconds: 2.5 is cast to the dispatcher's duration as two and a half
    // seconds. Without it the loop runs until something calls stop.
    if (options.runForSeconds)
        dispatcher.runFor(std::chrono::duration_cast<dispatch::Duration>(
            std::chrono::duration<double>(*options.runForSeconds)));
    else
        dispatcher.runMainLoop();
    tsLog::flush();
    tsLog::install(nullptr);
    dispatcher.shutdown();
    return exitStatus;
}

// With --desktop dbus the service is on the system bus and polkit decides about callers.
int serveOnDesktop(kelvane::daemon::HelperWorld world, const HelperOptions& options, const int& exitStatus) {
    using namespace kelvane;
    // With the simulated desktop, the world's own ipc and authority serve as they are.
    if (options.effectiveDesktop() == HelperOptions::Desktop::Sim) return serve(world, options, exitStatus);
    std::unique_ptr<platform::dbus::BusConnection> bus;
    try {
        bus = platform::dbus::BusConnection::system();
    } catch (const platform::dbus::BusError& e) {
        std::fprintf(stderr, "kelvane-helper: %s\n", e.what());
        return kBusUnavailable;
    }
    auto& dispatcher = *world.platform.dispatcher;
    std::atomic<bool> lost{false};
    // Losing the bus stops the loop, and the flag then turns whatever status serve returns into
    // kBusUnavailable.
    platform::dbus::DbusIpc ipc(*bus, dispatcher, [&lost, &dispatcher](const std::string& problem) {
        std::fprintf(stderr, "kelvane-helper: %s\n", problem.c_str());
        lost = true;
        dispatcher.stop();
    });
    platform::dbus::PolkitAuthority authority(*bus);
    // A copy of the platform with only ipc pointed at the bus, and polkit in place of the world's
    // authority. Both are locals here, so they outlive serve.
    auto platform = world.platform;
    platform.ipc = &ipc;
    const int status = serve({platform, world.system, world.files, authority}, options, exitStatus);
    return lost ? kBusUnavailable : status;
}

int runSim(const HelperOptions& options, TerminationSignals& signals) {
    using namespace kelvane;
    dispatch::Dispatcher dispatcher;
    const auto computer = apps::loadSimComputer("kelvane-helper", options, dispatcher);
    // 2 when the simulated computer cannot be loaded, before any signal watch starts.
    if (!computer) return 2;
    int exitStatus = 0;
    platform::sim::SimHelperSystem system(computer->software().processes, computer->software().systemInfo,
                                          fixtureApplications(apps::machineFixture(options)),
                                          [&](int status) {
                                              exitStatus = status;
                                              dispatcher.stop();
                                          });
    platform::HelperFiles files(options.root, false);
    platform::sim::ScriptedAuthority authority;
    auto platform = computer->platform();
    signals.watch(dispatcher);
    return serveOnDesktop({platform, system, files, authority}, options, exitStatus);
}

// The root service's own facts: it writes the event log as root, in the system's log folder.
class ServiceSystemInfo : public kelvane::platform::SystemInfo {
  public:
    explicit ServiceSystemInfo(const kelvane::platform::SystemInfo& system) : system_(system) {}
    std::string computerName() const override { return system_.computerName(); }
    // The service always presents root with uid 0 as the console user, and 0 as the first ordinary
    // uid. The other facts come from the wrapped SystemInfo, which must outlive this object.
    std::optional<kelvane::platform::ConsoleUserInfo> consoleUser() const override {
        return kelvane::platform::ConsoleUserInfo{"root", 0};
    }
    std::string osProductVersion() const override { return system_.osProductVersion(); }
    std::string processName() const override { return system_.processName(); }
    std::optional<std::int32_t> processTranslated() const override { return system_.processTranslated(); }
    std::uint32_t firstOrdinaryUid() const override { return 0; }

  private:
    const kelvane::platform::SystemInfo& system_;
};

int runLinux(const HelperOptions& options, TerminationSignals& signals) {
    using namespace kelvane;
    dispatch::Dispatcher dispatcher;
    int exitStatus = 0;
    std::error_code ec;
    // read_symlink reports failure through ec and then yields an empty path, which is passed on as
    // it is.
    platform::linux_::LinuxHelperSystem system(std::filesystem::read_symlink("/proc/self/exe", ec),
                                               [&](int status) {
                                                   exitStatus = status;
                                                   dispatcher.stop();
                                               });
    platform::HelperFiles files("/", true);
    auto paths = platform::linux_::LinuxPaths::forSystem();
    platform::linux_::LinuxSystemInfo linuxSystem;
    ServiceSystemInfo systemInfo(linuxSystem);
    auto main = dispatcher.mainQueue();
    // Drive events are handed to the main queue rather than handled on the thread that sees them.
    platform::linux_::LinuxDriveWorld drives([main](std::function<void()> f) { main->async(std::move(f)); });
    std::string hotplugError;
    // Without hotplug watching the helper still runs; only a warning is written.
    if (!drives.watchHotplug(dispatcher, hotplugError))
        std::fprintf(stderr, "kelvane-helper: drives attached later will not be known: %s\n",
                     hotplugError.c_str());
    platform::Platform platform{.dispatcher = &dispatcher,
                                .registry = &drives.registry(),
                                .drivePlugins = &drives.drivePlugins(),
                                .paths = &paths,
                                .systemInfo = &systemInfo};
    // Used only with the simulated desktop; with --desktop dbus, serveOnDesktop puts polkit in its
    // place.
    platform::sim::ScriptedAuthority everyone;  // in memory nobody else can call
    signals.watch(dispatcher);
    return serveOnDesktop({platform, system, files, everyone}, options, exitStatus);
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = kelvane::helperapp::parseHelperOptions(argc, argv);
    // A status here means the run does not happen, and main exits with it.
    if (const auto status =
            kelvane::apps::exitStatusBeforeRun("kelvane-helper", parsed, kelvane::helperapp::helperUsage()))
        return *status;
    // Made before either run creates its dispatcher, so the blocked mask reaches every thread; its
    // destructor runs after the run returns. Any world other than Linux runs the simulated
    // computer.
    TerminationSignals signals;
    return parsed.options->world == HelperOptions::World::Linux ? runLinux(*parsed.options, signals)
                                                                : runSim(*parsed.options, signals);
}
