#include "app/application_service.h"

#include <chrono>
#include <future>
#include <map>

#include <sdbus-c++/sdbus-c++.h>
#include <QMetaObject>

namespace kelvane::app {

namespace {

using namespace std::chrono_literals;
using platform::dbus::BusCall;
using platform::dbus::BusMethod;
using platform::dbus::BusReply;

constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr auto kRaiseTimeout = 10s;

}  // namespace

bool claimApplicationName(platform::dbus::BusConnection& bus) {
    try {
        bus.requestName(kApplicationBusName);
        return true;
    } catch (const platform::dbus::BusError&) {
        return false;
    }
}

// Open takes its links as an array of strings ("as"), which a Value array does not say: the
// message is written by hand.
std::string raiseRunningWindow(platform::dbus::BusConnection& bus, const std::vector<std::string>& links) {
    const platform::dbus::BusAddress window{kApplicationBusName, kApplicationObjectPath,
                                            kApplicationInterface};
    std::promise<std::string> answered;
    bus.callWithMessages(
        window, links.empty() ? "Activate" : "Open",
        [&links](sdbus::MethodCall& call) {
            if (!links.empty()) call << links;
            call << std::map<std::string, sdbus::Variant>{};
        },
        kRaiseTimeout,
        [&answered](sdbus::MethodReply*, const sdbus::Error* error) {
            answered.set_value(error ? error->getMessage() + " (" + error->getName() + ")" : "");
        });
    return answered.get_future().get();
}

// The window has no actions of its own (its desktop entry lists none); the links it is handed
// change nothing but bring it to the front, as at a start with them.
ApplicationService::ApplicationService(platform::dbus::BusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    auto raising = [this](const BusCall&, const BusReply& reply) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT raise(); }, Qt::QueuedConnection);
        reply.answer({});
    };
    std::vector<BusMethod> methods{
        {"Activate", "a{sv}", {"platform_data"}, "", {}, raising},
        {"Open", "asa{sv}", {"uris", "platform_data"}, "", {}, raising},
        {"ActivateAction",
         "sava{sv}",
         {"action_name", "parameter", "platform_data"},
         "",
         {},
         [](const BusCall& call, const BusReply& reply) {
             const auto action = call.arguments.empty() ? std::string() : call.arguments[0].stringOr();
             reply.fail("org.freedesktop.DBus.Error.InvalidArgs", "Kelvane has no action '" + action + "'");
         }},
    };
    object_ = bus_.exportObject(kApplicationObjectPath, {{kApplicationInterface, std::move(methods), {}}});
}

// Once the object is down no handler runs into this one.
ApplicationService::~ApplicationService() {
    bus_.unexportObject(object_);
}

}  // namespace kelvane::app
