/*
 * Linear lookups by selector, one in the service's own methods and one in its clients' callback
 * methods; the first match wins, and nullptr means none matches.
 */
#include "platform/dbus/bus_service.h"

namespace kelvane::platform::dbus {

const BusServiceMethod* BusService::methodForSelector(const std::string& selector) const {
    for (const auto& method : methods)
        if (method.selector == selector) return &method;
    return nullptr;
}

const BusServiceMethod* BusService::clientMethodForSelector(const std::string& selector) const {
    for (const auto& method : clientMethods)
        if (method.selector == selector) return &method;
    return nullptr;
}

}  // namespace kelvane::platform::dbus
