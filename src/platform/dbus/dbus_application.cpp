/*
 * Exports one object carrying the org.freedesktop.Application interface, whose three handlers
 * either forward to the OpenURLs callback or refuse. The object is unexported by the destructor,
 * so it lives exactly as long as the DbusApplication.
 */
#include "platform/dbus/dbus_application.h"

namespace kelvane::platform::dbus {

namespace {

// The URIs of an Open call: an "as" reads as an array of texts.
std::vector<std::string> urisOf(const Value& list) {
    std::vector<std::string> uris;
    // A value that is not an array yields no URIs; each element becomes whatever stringOr returns
    // for it.
    if (const auto* array = list.array())
        for (const auto& uri : *array) uris.push_back(uri.stringOr());
    return uris;
}

}  // namespace

DbusApplication::DbusApplication(BusConnection& bus, const std::string& path, const OpenURLs& open)
    : bus_(bus) {
    // open is captured by value because the handlers outlive the constructor's reference argument.
    auto activate = [open](const BusCall&, const BusReply& reply) {
        open({});
        reply.answer({});
    };
    auto openURIs = [open](const BusCall& call, const BusReply& reply) {
        // Only the first argument, the "as" list, is used; platform_data is ignored.
        open(urisOf(call.arguments.at(0)));
        reply.answer({});
    };
    // The agent has no actions of its own to offer.
    auto activateAction = [](const BusCall& call, const BusReply& reply) {
        reply.fail("org.freedesktop.DBus.Error.InvalidArgs",
                   "the agent has no action " + call.arguments.at(0).stringOr());
    };
    // Each entry gives the member, its input signature and argument names, an empty output
    // signature and names, then its handler.
    object_ = bus_.exportObject(path, {{kApplicationInterface,
                                        {{"Activate", "a{sv}", {"platform_data"}, "", {}, activate},
                                         {"Open", "asa{sv}", {"uris", "platform_data"}, "", {}, openURIs},
                                         {"ActivateAction",
                                          "sava{sv}",
                                          {"action_name", "parameter", "platform_data"},
                                          "",
                                          {},
                                          activateAction}},
                                        {}}});
}

DbusApplication::~DbusApplication() {
    bus_.unexportObject(object_);
}

}  // namespace kelvane::platform::dbus
