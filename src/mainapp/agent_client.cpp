/*
 * Wraps each agent operation as a blocking bus call through call(), which sends the member to the
 * agent's address with the client's timeout. call() turns bus errors into two exception types:
 * AgentNotRunning when nobody owns the name, and AgentCallFailed for a timeout or any other error.
 * Methods that expect an answer take its first value with first(), which throws when the reply is
 * empty. The receive methods register handlers on the same connection instead: signal
 * subscriptions for reports and the agent's announcement, and an exported object whose methods the
 * agent calls back.
 */
#include "mainapp/agent_client.h"

#include "platform/dbus/bus_service.h"

namespace kelvane::mainapp {

namespace {

using platform::dbus::BusAddress;
using platform::dbus::BusCall;
using platform::dbus::BusReply;

// Built from the shared service description on every call, so client and agent use the same bus
// name, path and interface.
BusAddress agentAddress() {
    const auto& service = platform::dbus::agentBusService();
    return {service.busName, service.path, service.interface};
}

// Formats a timeout for messages without trailing zeros: 1500 ms gives "1.500000", then "1.5";
// 2000 ms gives "2.", then "2".
std::string seconds(std::chrono::milliseconds timeout) {
    auto text = std::to_string(static_cast<double>(timeout.count()) / 1000.0);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// Takes the array by value so the first element can be moved out; a reply with no values counts as
// a failed call naming the member.
Value first(Array values, const std::string& member) {
    if (values.empty()) throw AgentCallFailed("the agent gave no answer to " + member);
    return std::move(values.front());
}

}  // namespace

AgentClient::AgentClient(platform::dbus::BusConnection& bus, std::chrono::milliseconds timeout)
    : bus_(bus), timeout_(timeout) {}

Array AgentClient::call(const std::string& member, Array arguments) {
    auto result = bus_.callAndWait(agentAddress(), member, std::move(arguments), timeout_);
    if (result.ok()) return std::move(result.values);
    // A missing or unowned bus name means nobody provides the service, so it gets its own
    // exception, apart from an agent that answered with an error.
    if (result.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        result.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner")
        throw AgentNotRunning();
    if (result.errorName == "org.freedesktop.DBus.Error.NoReply" ||
        result.errorName == "org.freedesktop.DBus.Error.Timeout")
        throw AgentCallFailed("the Kelvane agent did not answer " + member + " within " + seconds(timeout_) +
                              " s");
    // Any other error keeps the bus error's message and name in the text.
    throw AgentCallFailed(member + " failed: " + result.errorMessage + " (" + result.errorName + ")");
}

std::string AgentClient::version() {
    return first(call("Version"), "Version").stringOr();
}

Dictionary AgentClient::agentInfo() {
    auto info = first(call("AgentInfo"), "AgentInfo");
    // An answer that is not a dictionary yields an empty one rather than an error.
    return info.dictionary() ? std::move(*info.dictionary()) : Dictionary{};
}

std::string AgentClient::echo(const std::string& message) {
    return first(call("Echo", {Value(message)}), "Echo").stringOr();
}

bool AgentClient::ready() {
    return first(call("Ready"), "Ready").toBool();
}

Dictionary AgentClient::drives() {
    auto table = first(call("Drives"), "Drives");
    return table.dictionary() ? std::move(*table.dictionary()) : Dictionary{};
}

void AgentClient::setShouldUpdate(bool flag) {
    // Setters ignore the reply's values; only an error from call() reaches the caller.
    call("SetShouldUpdate", {Value(flag)});
}

void AgentClient::setShouldUpload(bool flag) {
    call("SetShouldUpload", {Value(flag)});
}

bool AgentClient::checkForUpdateNow() {
    return first(call("CheckForUpdateNow"), "CheckForUpdateNow").toBool();
}

void AgentClient::sendReport() {
    call("SendReport");
}

void AgentClient::cancelReport() {
    call("CancelReport");
}

void AgentClient::receiveReportSignals(const ReportSignals& signals) {
    const auto& service = platform::dbus::agentBusService();
    // Reads a numeric signal argument; a missing argument counts as 0, and the 64-bit value is
    // narrowed to unsigned.
    const auto number = [](const Array& arguments, size_t at) {
        return at < arguments.size() ? static_cast<unsigned>(arguments[at].toInt64(0)) : 0u;
    };
    // Subscribes only for handlers that are set, leaving the address's first field empty; each
    // handler is copied into its lambda, so it outlives the caller's struct.
    if (signals.progress)
        bus_.subscribe({"", service.path, service.interface}, "ReportProgress",
                       [progress = signals.progress, number](const BusCall& signal) {
                           const auto& a = signal.arguments;
                           // A signal without arguments reports an empty data type and zeros, so a
                           // short signal still reaches the handler.
                           progress(a.empty() ? "" : a[0].stringOr(), number(a, 1), number(a, 2),
                                    number(a, 3));
                       });
    if (signals.finished)
        bus_.subscribe({"", service.path, service.interface}, "ReportFinished",
                       [finished = signals.finished](const BusCall& signal) {
                           finished(signal.arguments.empty() ? "" : signal.arguments[0].stringOr());
                       });
}

void AgentClient::receiveCallbacks(const Callbacks& callbacks) {
    const auto& service = platform::dbus::agentBusService();
    // Both handlers capture the callbacks by copy and always answer with no values, even when the
    // argument is missing or no callback is set, so every call the agent makes gets a reply.
    auto currentDrives = [callbacks](const BusCall& call, const BusReply& reply) {
        const auto* drives = call.arguments.empty() ? nullptr : call.arguments[0].dictionary();
        if (drives && callbacks.currentDrives) callbacks.currentDrives(*drives);
        reply.answer({});
    };
    auto checkForUpdate = [callbacks](const BusCall& call, const BusReply& reply) {
        if (!call.arguments.empty() && callbacks.checkForUpdateDialog)
            callbacks.checkForUpdateDialog(call.arguments[0].toBool());
        reply.answer({});
    };
    std::vector<platform::dbus::BusMethod> methods;
    // Every client method in the service description is exported with its signatures; the one
    // whose selector is "currentDrives" gets the drive handler, and every other method gets the
    // update handler.
    for (const auto& method : service.clientMethods)
        methods.push_back(
            {method.member, method.inSignature, method.inNames, method.outSignature, method.outNames,
             method.selector == "currentDrives" ? platform::dbus::BusMethod::Handler(currentDrives)
                                                : platform::dbus::BusMethod::Handler(checkForUpdate)});
    bus_.exportObject(service.clientPath, {{service.clientInterface, std::move(methods), {}}});
    // The announcement listener is added only when agentReady is set.
    if (callbacks.agentReady)
        bus_.subscribe({"", service.path, service.interface}, "AgentReady",
                       [ready = callbacks.agentReady](const BusCall&) { ready(); });
}

}  // namespace kelvane::mainapp
