#pragma once
// The hardware of a simulated computer, read from a fixture: the device registry (member
// "registry", see sim_registry_nodes.h), the Disk Arbitration descriptions (member "disks":
// BSD name → description, typed JSON), the recorded drives behind SMART-capable nodes, and
// scripted arrivals and removals (member "events", see sim_events.h).
//
// Construction parses everything first and throws FixtureError (saying what is wrong and
// where) before any of it takes effect. The services it offers are thread-safe; the scripted
// events run on the main queue once scheduleEvents() has armed them.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/dispatch/dispatch.h"
#include "platform/registry_tree.h"
#include "platform/sim/sim_disk_arbitration.h"
#include "platform/sim/sim_drive_naming.h"
#include "platform/sim/sim_drive_plugins.h"
#include "platform/sim/sim_events.h"

namespace kelvane::platform::sim {

class SimHardware {
  public:
    // fixtureDir: the fixture file's folder; relative "recording" folders are looked up there,
    // then in sharedFixturesDir (by default the nearest enclosing folder named "fixtures").
    // deliver puts the registry's notification handlers on the main queue.
    SimHardware(const nlohmann::json& fixture, std::filesystem::path fixtureDir,
                RegistryTree::Deliver deliver,
                std::optional<std::filesystem::path> sharedFixturesDir = std::nullopt);
    // Cancels scheduled events; the dispatcher given to scheduleEvents must still exist.
    ~SimHardware();
    SimHardware(const SimHardware&) = delete;
    SimHardware& operator=(const SimHardware&) = delete;

    RegistryTree& registry() { return tree_; }
    SimDiskArbitration& diskArbitration() { return diskArbitration_; }
    SimDriveNaming& naming() { return naming_; }
    SimDrivePlugins& plugins() { return plugins_; }

    // Where a scripted event that cannot be applied is told (one line each); by default nowhere.
    // The agent sends these lines to its event log.
    using Report = std::function<void(const std::string& line)>;
    void setReport(Report report) { report_ = std::move(report); }

    // Arms every scripted event at its time (seconds of the dispatcher's clock since it
    // started) on the main queue. Call once.
    void scheduleEvents(dispatch::Dispatcher& dispatcher);
    std::size_t eventCount() const { return events_.size(); }

    // The registry object of a labelled node ("id") while it is present; kNoObject otherwise.
    RegistryObject labelledNode(std::string_view label) const;

  private:
    void apply(const SimEvent& event);
    void report(const std::string& line) const;
    void attach(const SimAttach& attach);
    void detach(const SimDetach& detach);
    void change(const SimRecordingChange& change);
    // The objects of the subtree (entry first) and the BSD names found in it.
    void collectSubtree(RegistryObject entry, std::vector<RegistryObject>& objects,
                        std::vector<std::string>& bsdNames);

    RegistryTree tree_;
    SimDiskArbitration diskArbitration_;
    SimDriveNaming naming_;
    SimDrivePlugins plugins_;
    std::vector<SimEvent> events_;
    std::vector<std::unique_ptr<dispatch::TimerSource>> timers_;
    mutable std::mutex labelsMutex_;
    std::map<std::string, RegistryObject, std::less<>> labels_;
    Report report_;
};

}  // namespace kelvane::platform::sim
