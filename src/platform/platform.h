#pragma once
// Everything the core receives from the platform, in one place. A world (the simulated
// computer, or Linux) builds one and hands it to the agent, the helper and the tools.

#include <memory>

#include "foundation/dispatch/dispatch.h"
#include "platform/defaults.h"
#include "platform/desktop.h"
#include "platform/disk_arbitration.h"
#include "platform/drive_naming.h"
#include "platform/drive_plugins.h"
#include "platform/http.h"
#include "platform/ipc.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/report_tools.h"
#include "platform/system_info.h"
#include "platform/system_log.h"

namespace kelvane::platform {

struct Platform {
    dispatch::Dispatcher* dispatcher = nullptr;  // also the clock
    Registry* registry = nullptr;
    DiskArbitration* diskArbitration = nullptr;
    DriveNaming* driveNaming = nullptr;
    DrivePlugins* drivePlugins = nullptr;
    Paths* paths = nullptr;
    SystemInfo* systemInfo = nullptr;
    Defaults* defaults = nullptr;
    BundleInfo* bundleInfo = nullptr;
    StatusBar* statusBar = nullptr;
    UserNotifications* notifications = nullptr;
    Workspace* workspace = nullptr;
    WidgetCenter* widgetCenter = nullptr;
    Ipc* ipc = nullptr;
    Processes* processes = nullptr;
    SystemLog* systemLog = nullptr;
    Http* http = nullptr;  // none: the computer has no network
    // The diagnostic report's tools; a report needs all four.
    Profiler* profiler = nullptr;
    Archiver* archiver = nullptr;
    EmailComposer* email = nullptr;
    ReportWindow* reportWindow = nullptr;
    ServiceManagerLog* serviceManagerLog = nullptr;  // none: the file of Paths::serviceManagerLogFile()
};

// Wires the services every world keeps as same-named members of one object (the simulated
// computer's software, the Linux desktop's), so programs and tests connect them alike:
//   Platform p{.dispatcher = &d, .registry = &drives.registry(), ...};
//   useSoftware(p, software);
template <class Software>
Platform& useSoftware(Platform& platform, Software& software) {
    platform.paths = &software.paths;
    platform.systemInfo = &software.systemInfo;
    platform.defaults = &software.defaults;
    platform.bundleInfo = &software.bundleInfo;
    platform.statusBar = &software.statusBar;
    platform.notifications = &software.notifications;
    platform.workspace = &software.workspace;
    platform.widgetCenter = &software.widgetCenter;
    platform.ipc = &software.ipc;
    platform.processes = &software.processes;
    platform.systemLog = &software.systemLog;
    return platform;
}

}  // namespace kelvane::platform
