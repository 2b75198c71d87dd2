/*
 * Keeps a map, under a mutex, from each listening service's description to the id of the object it
 * exported. BusListener fills and empties it through listening and stoppedListening. Signals are
 * emitted only on objects in that map, so a notification posted while no listener is up is
 * dropped. makeListener resolves a service name against the two services this system knows.
 */
#include "platform/dbus/dbus_ipc.h"

#include <stdexcept>

#include "platform/dbus/bus_listener.h"

namespace kelvane::platform::dbus {

namespace {

const BusService* knownService(const std::string& serviceName) {
    // Matches on the core's service name, not on the bus name.
    for (const auto* service : {&agentBusService(), &helperBusService()})
        if (serviceName == service->serviceName) return service;
    return nullptr;
}

}  // namespace

DbusIpc::DbusIpc(BusConnection& bus, dispatch::Dispatcher& dispatcher,
                 std::function<void(const std::string& problem)> serviceLost)
    : bus_(bus), dispatcher_(dispatcher), serviceLost_(std::move(serviceLost)) {}

DbusIpc::~DbusIpc() = default;

std::unique_ptr<IpcListener> DbusIpc::makeListener(const std::string& serviceName) {
    const auto* service = knownService(serviceName);
    if (!service) throw std::invalid_argument("no bus service is known by the name " + serviceName);
    return std::make_unique<BusListener>(*this, *service, dispatcher_, serviceLost_);
}

void DbusIpc::postNotification(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Notification signals always go out with no arguments; each matching signal of each listening
    // service is emitted.
    for (const auto& [service, object] : objects_)
        for (const auto& signal : service->signals)
            if (signal.notification == name) bus_.emitSignal(object, service->interface, signal.member, {});
}

void DbusIpc::emitServiceSignal(const std::string& member, const Array& arguments) {
    std::lock_guard lock(mutex_);
    for (const auto& [service, object] : objects_)
        for (const auto& signal : service->signals)
            if (signal.member == member) bus_.emitSignal(object, service->interface, member, arguments);
}

void DbusIpc::listening(const BusService& service, BusConnection::Id object) {
    std::lock_guard lock(mutex_);
    // Keyed by the service's address, so the BusService objects are compared by identity, and a
    // second listener for the same service replaces the first's entry.
    objects_[&service] = object;
}

void DbusIpc::stoppedListening(const BusService& service) {
    std::lock_guard lock(mutex_);
    objects_.erase(&service);
}

}  // namespace kelvane::platform::dbus
