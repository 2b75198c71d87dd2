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
};

}  // namespace kelvane::platform
