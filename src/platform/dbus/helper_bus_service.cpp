// The privileged helper's names and shapes on the system bus. Other programs call them, so they
// never change; docs/dbus/com.tessaro.KelvaneHelper1.xml publishes the same. Every method
// answers only once the helper has decided about the caller, so a refusal arrives as an error.

#include "platform/dbus/bus_service.h"

namespace kelvane::platform::dbus {

const BusService& helperBusService() {
    static const BusService service{
        "com.tessaro.KelvaneHelper",
        "com.tessaro.KelvaneHelper",
        "/com/tessaro/KelvaneHelper",
        "com.tessaro.KelvaneHelper1",
        {
            {"version", "Version", "", {}, "s", {"version"}, true},
            {"daemonInfo", "DaemonInfo", "", {}, "a{sv}", {"info"}, true},
            {"installAgent", "InstallAgent", "si", {"bundlePath", "uid"}, "s", {"result"}, true},
            {"loadAgent", "LoadAgent", "bi", {"load", "uid"}, "s", {"result"}, true},
            {"removeAgent_uid", "RemoveAgent", "i", {"uid"}, "", {}, true},
            {"removeApp_uid", "RemoveApp", "u", {"uid"}, "", {}, true},
            {"loadSATDriver", "LoadSATDriver", "", {}, "", {}, true},
            {"readAtaDrive", "ReadAtaDrive", "s", {"kernelName"}, "a{sv}", {"answers"}, true},
            {"readNvmeDrive", "ReadNvmeDrive", "s", {"kernelName"}, "a{sv}", {"answers"}, true},
            {"startSelfTest", "StartSelfTest", "sy", {"kernelName", "test"}, "u", {"status"}, true},
            {"abortSelfTest", "AbortSelfTest", "s", {"kernelName"}, "u", {"status"}, true},
        },
        {},
        "",
        "",
        {},
    };
    return service;
}

}  // namespace kelvane::platform::dbus
