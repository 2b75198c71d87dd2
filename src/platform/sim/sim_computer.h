#pragma once
// A whole simulated computer, loaded from one fixture file: its software facts, its hardware
// (registry, disks, recorded drives, scripted arrivals and removals) and the Platform that
// hands them to the agent and the tools.

#include <filesystem>
#include <memory>

#include "platform/archive/zip_archiver.h"
#include "platform/memory/report_recorders.h"
#include "platform/platform.h"
#include "platform/sim/sim_hardware.h"
#include "platform/sim/sim_http.h"
#include "platform/sim/sim_profiler.h"
#include "platform/sim/sim_software.h"

namespace kelvane::platform::sim {

class SimComputer {
  public:
    // Throws FixtureError (unreadable file, invalid JSON, or what is missing and where).
    static std::unique_ptr<SimComputer> load(const std::filesystem::path& fixtureFile,
                                             const std::filesystem::path& root,
                                             dispatch::Dispatcher& dispatcher);

    Platform& platform() { return platform_; }
    SimSoftware& software() { return *software_; }
    SimHardware& hardware() { return *hardware_; }
    SimHttp& http() { return *http_; }
    // The diagnostic report's tools: the scripted profiler, a real zip archiver, and the
    // e-mail offer and report window kept in memory.
    SimProfiler& profiler() { return *profiler_; }
    memory::RecordingEmailComposer& email() { return email_; }
    memory::RecordingReportWindow& reportWindow() { return reportWindow_; }
    // Puts the fixture's scripted arrivals and removals on the dispatcher's clock; report hears
    // of an event that could not be applied.
    void scheduleEvents(SimHardware::Report report = {}) {
        hardware_->setReport(std::move(report));
        hardware_->scheduleEvents(dispatcher_);
    }

  private:
    explicit SimComputer(dispatch::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
    dispatch::Dispatcher& dispatcher_;
    std::unique_ptr<SimSoftware> software_;
    std::unique_ptr<SimHardware> hardware_;
    std::unique_ptr<SimHttp> http_;
    std::unique_ptr<SimProfiler> profiler_;
    archive::ZipArchiver archiver_;
    memory::RecordingEmailComposer email_;
    memory::RecordingReportWindow reportWindow_;
    Platform platform_;
};

// The shipped default computer in the source tree: the one KELVANE_SOURCE_DIR names in the
// environment, else `sourceDir`, which the program passes in (a library holds no build paths).
std::filesystem::path defaultMachineFixture(const std::filesystem::path& sourceDir);

}  // namespace kelvane::platform::sim
