/*
 * Forwards a reload request as the WidgetsReload signal carrying the kind.
 */
#include "platform/dbus/dbus_widget_center.h"

namespace kelvane::platform::dbus {

void DbusWidgetCenter::reloadTimelines(const std::string& kind) {
    ipc_.emitServiceSignal("WidgetsReload", {Value(kind)});
}

}  // namespace kelvane::platform::dbus
