// The agent's names and shapes on the session bus. Other programs (busctl, gdbus, scripts, a
// desktop shell) call them, so they never change; docs/dbus/com.tessaro.Kelvane.Agent1.xml
// publishes the same.

#include "platform/dbus/bus_service.h"

namespace kelvane::platform::dbus {

// A function-local static, so it is built on the first call with thread-safe initialisation and
// returned by reference. Each method row pairs a selector with its bus member, followed by the in
// and out signatures and their argument names. The last block lists the methods called back on the
// client's own object, at the client path and interface.
const BusService& agentBusService() {
    static const BusService service{
        "Kelvane Agent",
        "com.tessaro.Kelvane.Agent",
        "/com/tessaro/Kelvane/Agent",
        "com.tessaro.Kelvane.Agent1",
        {
            {"version", "Version", "", {}, "s", {"version"}},
            {"agentInfo", "AgentInfo", "", {}, "a{sv}", {"info"}},
            {"echo", "Echo", "s", {"message"}, "s", {"answer"}},
            {"ready", "Ready", "", {}, "b", {"ready"}},
            {"drives", "Drives", "", {}, "a{sv}", {"drives"}},
            {"setShouldUpdate", "SetShouldUpdate", "b", {"flag"}, "", {}},
            {"setShouldUpload", "SetShouldUpload", "b", {"flag"}, "", {}},
            {"exportAgentLogAsCSV", "ExportAgentLogAsCSV", "", {}, "", {}},
            {"sendReport", "SendReport", "", {}, "", {}},
            {"cancelReport", "CancelReport", "", {}, "", {}},
            {"checkForUpdateNow", "CheckForUpdateNow", "", {}, "b", {"askedRunningApplication"}},
        },
        {
            {"com.tessaro.Kelvane.agentready", "AgentReady", "", {}},
            {"", "WidgetsReload", "s", {"kind"}},
            {"", "ReportProgress", "suuu", {"dataType", "done", "total", "seconds"}},
            {"", "ReportFinished", "s", {"archive"}},
        },
        "/com/tessaro/Kelvane/App",
        "com.tessaro.Kelvane.App1",
        {
            {"currentDrives", "CurrentDrives", "a{sv}", {"drives"}, "", {}},
            {"checkForUpdate_dialog", "CheckForUpdateDialog", "b", {"userRequest"}, "", {}},
        },
    };
    // Returns the same object on every call. Listeners and client connections hold references to
    // it, and the static outlives them all.
    return service;
}

}  // namespace kelvane::platform::dbus
