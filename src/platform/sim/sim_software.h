#pragma once
// The software side of a simulated computer, read from the fixture's top-level members:
// "computerName", "consoleUser" {"name", "uid"}, "osVersion", "processTranslated" (optional),
// "bundle" (the agent's bundle information, "CFBundleName" required), "defaults" (optional),
// "applications" (optional: identifiers the workspace can open), "runningApplications"
// (optional: those of them running from the start) and "processes" (optional: program path →
// {"exitStatus", "output"}).

#include <nlohmann/json_fwd.hpp>

#include "platform/memory/desktop_recorders.h"
#include "platform/memory/in_process_ipc.h"
#include "platform/memory/scripted_processes.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_system_log.h"

namespace kelvane::platform::sim {

// The simulated computer's desktop, IPC and programs are the in-memory ones.
using SimStatusItem = memory::RecordingStatusItem;
using SimStatusBar = memory::RecordingStatusBar;
using SimNotifications = memory::RecordingNotifications;
using SimWorkspace = memory::RecordingWorkspace;
using SimWidgetCenter = memory::RecordingWidgetCenter;
using SimIpc = memory::InProcessIpc;
using SimPeer = memory::InProcessPeer;
using SimProcesses = memory::ScriptedProcesses;

class SimSoftware {
  public:
    // Throws FixtureError naming the member that is missing or malformed.
    SimSoftware(const nlohmann::json& fixture, const std::filesystem::path& root);

    SimPaths paths;
    SimSystemInfo systemInfo;
    SimDefaults defaults;
    SimBundleInfo bundleInfo;
    SimStatusBar statusBar;
    SimNotifications notifications;
    SimWorkspace workspace;
    SimWidgetCenter widgetCenter;
    SimIpc ipc;
    SimProcesses processes;
    SimSystemLog systemLog;
};

}  // namespace kelvane::platform::sim
