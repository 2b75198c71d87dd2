/*
 * A simulated computer for agent tests. The constructor wires a Platform to the world's own
 * virtual-clock dispatcher, registry, HTTP fake and simulated software. The software's files live
 * under a per-process temporary root, and the destructor deletes that root. The constructor also
 * installs the world's log capture as the global event log, and the destructor removes it. Tests
 * add whole disks to the registry, with or without an arrival notice. fakeInfoDrive serves as the
 * reader: it counts reads per BSD name and refuses names listed in refused.
 */
#pragma once
// A small simulated computer for agent tests: software facts from an inline fixture, a
// hand-built registry of whole disks, and a fake record builder, so start-up and discovery can
// be checked without reading drives.

#include <filesystem>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"
#include "platform/registry_tree.h"
#include "platform/sim/sim_http.h"
#include "platform/sim/sim_software.h"

namespace kelvane::agent::testing {

// Defaults, OS version and bundle vary per test; the computer name, console user and the one
// installed application are fixed.
inline nlohmann::json softwareFixture(nlohmann::json defaults = nlohmann::json::object(),
                                      const std::string& osVersion = "14.2",
                                      nlohmann::json bundle = {{"CFBundleName", "Kelvane Agent"}}) {
    return {{"computerName", "Test Mac"}, {"consoleUser", {{"name", "ada"}, {"uid", 501}}},
            {"osVersion", osVersion},     {"bundle", bundle},
            {"defaults", defaults},       {"applications", {"com.tessaro.Kelvane"}}};
}

struct AgentWorld {
    explicit AgentWorld(nlohmann::json defaults = nlohmann::json::object(),
                        const std::string& osVersion = "14.2",
                        nlohmann::json bundle = {{"CFBundleName", "Kelvane Agent"}})
        : root(std::filesystem::temp_directory_path() / ("kelvane-agent-test-" + std::to_string(::getpid()))),
          software(softwareFixture(std::move(defaults), osVersion, std::move(bundle)), root) {
        // The platform is assigned once all members exist, and useSoftware then adds the simulated
        // software's services to it.
        platform = platform::Platform{.dispatcher = &dispatcher, .registry = &registry, .http = &http};
        platform::useSoftware(platform, software);
        // Installing the capture means messages() sees everything logged while the world lives;
        // the destructor uninstalls it before the capture is released.
        tsLog::install(log);
    }
    ~AgentWorld() {
        tsLog::install(nullptr);
        std::filesystem::remove_all(root);
    }

    // A whole disk with the given content; accepted by the fake record builder unless refused.
    platform::RegistryObject addDisk(const std::string& bsd, const std::string& content,
                                     bool notify = false) {
        // With notify, the registry announces the new node through the poster it was given, so the
        // announcement runs on the main queue.
        return registry.addNode(
            registry.root(),
            {"IOMedia",
             {"IOService"},
             bsd,
             {{"BSD Name", Value(bsd)}, {"Whole", Value(true)}, {"Content", Value(content)}}},
            notify);
    }

    AppDelegate::InfoDrive fakeInfoDrive() {
        return [this](const std::string& bsd) -> std::optional<Dictionary> {
            // The lock guards reads and refused, since the reader may run on the drive queue while
            // the test thread looks at them.
            std::lock_guard lock(mutex);
            ++reads[bsd];
            // A refused disk is still counted as read before it yields no record.
            if (refused.contains(bsd)) return std::nullopt;
            return Dictionary{{"Drive BSD", Value(bsd)}, {"vsaDict", Value(Dictionary{})}};
        };
    }

    std::vector<std::string> messages() const { return log->messages(); }

    // Declared first so that the HTTP fake and the registry's poster, built later, already have a
    // dispatcher to use.
    dispatch::Dispatcher dispatcher{dispatch::Dispatcher::ClockMode::Virtual};
    std::filesystem::path root;
    platform::sim::SimSoftware software;
    platform::sim::SimHttp http{dispatcher};  // no network: nothing scripted
    // Registry notifications are posted to the main queue, so they run only when the test runs the
    // dispatcher.
    platform::RegistryTree registry{
        [this](std::function<void()> f) { dispatcher.mainQueue()->async(std::move(f)); }};
    platform::Platform platform;
    std::shared_ptr<EventLogCapture> log = std::make_shared<EventLogCapture>();
    std::mutex mutex;
    // Reads per BSD name.
    std::map<std::string, int> reads;
    std::set<std::string> refused;
};

}  // namespace kelvane::agent::testing
