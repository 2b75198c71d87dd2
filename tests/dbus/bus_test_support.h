/*
 * Sets up one private bus with two connections to it, a service and a caller. at() addresses the
 * service's object at /org/example/Test by its unique name, and call() sends from the caller and
 * waits up to five seconds. Members are built in declared order, so the bus exists before either
 * connection.
 */
#pragma once
// Two connections to one private bus: a service and its caller.

#include <gtest/gtest.h>

#include "platform/dbus/bus_connection.h"
#include "private_bus.h"

namespace kelvane::platform::dbus::testing {

struct TwoConnections : ::testing::Test {
    kelvane::testing::PrivateBus bus;
    std::unique_ptr<BusConnection> service = BusConnection::atAddress(bus.address());
    std::unique_ptr<BusConnection> caller = BusConnection::atAddress(bus.address());

    BusAddress at(const std::string& interface = "org.example.Test1") const {
        return {service->uniqueName(), "/org/example/Test", interface};
    }
    BusResult call(const std::string& method, Array arguments = {}) {
        return caller->callAndWait(at(), method, std::move(arguments), std::chrono::seconds(5));
    }
};

}  // namespace kelvane::platform::dbus::testing
