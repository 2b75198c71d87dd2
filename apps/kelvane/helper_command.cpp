// `kelvane helper …`: asks the privileged helper on the system bus, for the user who runs it,
// and prints its replies.

#include "helper_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "foundation/value_json.h"
#include "platform/dbus/bus_connection.h"
#include "platform/dbus/bus_service.h"

namespace kelvane::cli {

namespace {

// The helper may first ask the person to authenticate; a call waits at least this long.
constexpr std::chrono::seconds kAuthenticationTime{120};

// One request to the helper: the D-Bus method's name and the arguments it is sent with.
struct HelperCall {
    std::string method;
    Array arguments;
};

// The call a subcommand makes; nullopt for a wrong command line (with the problem in `problem`).
std::optional<HelperCall> callFor(const std::vector<std::string>& words, std::string& problem) {
    // The real user id of the process, so the helper acts for the person who runs kelvane. Most
    // calls send it as int32, but uninstall sends it as uint32.
    const auto uid = static_cast<std::int32_t>(::getuid());
    const std::string sub = words.empty() ? "" : words[0];
    // The number of words after the subcommand; for example, "install ./bundle" gives 1.
    const size_t extra = words.empty() ? 0 : words.size() - 1;
    if (sub == "install") {
        // The comma expression stores the message and then returns nullopt. The path is made
        // absolute against the client's working folder before it is sent.
        if (extra != 1) return problem = "helper install needs the agent bundle's path", std::nullopt;
        return HelperCall{"InstallAgent", {Value(std::filesystem::absolute(words[1]).string()), Value(uid)}};
    }
    // This check runs before the remaining names are compared, so "helper foo bar" reports "takes
    // no arguments" rather than an unknown command.
    if (extra != 0) return problem = "helper " + sub + " takes no arguments", std::nullopt;
    if (sub == "version") return HelperCall{"Version", {}};
    if (sub == "info") return HelperCall{"DaemonInfo", {}};
    // start and stop call the same method and differ only in the boolean.
    if (sub == "start") return HelperCall{"LoadAgent", {Value(true), Value(uid)}};
    if (sub == "stop") return HelperCall{"LoadAgent", {Value(false), Value(uid)}};
    if (sub == "remove-agent") return HelperCall{"RemoveAgent", {Value(uid)}};
    if (sub == "uninstall") return HelperCall{"RemoveApp", {Value(static_cast<std::uint32_t>(uid))}};
    // Reached when the words are empty or the subcommand is not known.
    problem = sub.empty() ? "helper needs a command" : "helper knows no command '" + sub + "'";
    return std::nullopt;
}

// Only the first reply value is printed. With no values it prints "done". A dictionary becomes
// "key: value" lines, with strings shown raw and anything else as JSON. Any other value is printed
// as its string, or as JSON.
void printReply(const Array& values) {
    if (values.empty()) {
        std::puts("done");
        return;
    }
    if (auto dictionary = values[0].dictionary()) {
        for (const auto& [key, value] : *dictionary)
            std::printf("%s: %s\n", key.c_str(),
                        value.isString() ? value.string()->c_str() : toJson(value).dump().c_str());
        return;
    }
    std::printf("%s\n", values[0].stringOr(toJson(values[0]).dump()).c_str());
}

}  // namespace

const char* helperSynopsis() {
    return "helper version|info|install PATH|start|stop|remove-agent|uninstall";
}

std::string helperManual() {
    return "Asks the privileged helper on the system bus, for the user who runs the command:\n"
           "  version, info       who the helper is\n"
           "  install PATH        installs the agent bundle at PATH and starts it (\"succeeded\" or "
           "\"failed\")\n"
           "  start, stop         starts or stops the installed agent (\"1\" when it worked, \"0\" when "
           "not)\n"
           "  remove-agent        stops and removes the agent and the helper\n"
           "  uninstall           removes everything the product left for this user, then as remove-agent\n"
           "polkit may ask for a password; a call waits at least two minutes for it.\n";
}

// The command line is checked before any bus is opened, so a usage mistake exits with status 2
// even when there is no system bus.
int runHelperCommand(const std::vector<std::string>& words, std::chrono::milliseconds timeout) {
    std::string problem;
    auto call = callFor(words, problem);
    if (!call) {
        std::fprintf(stderr, "kelvane: %s\nusage: kelvane %s\n", problem.c_str(), helperSynopsis());
        return kUsage;
    }
    std::unique_ptr<platform::dbus::BusConnection> bus;
    try {
        // Failing to reach the system bus gives the same status, 3, as a helper that is absent.
        bus = platform::dbus::BusConnection::system();
    } catch (const platform::dbus::BusError& e) {
        std::fprintf(stderr, "kelvane: %s\n", e.what());
        return kAgentNotRunning;
    }
    const auto& service = platform::dbus::helperBusService();
    // The wait is never shorter than kAuthenticationTime. The default of 5000 ms becomes 120 s,
    // while a --timeout of 300 s stays at 300 s.
    auto result = bus->callAndWait({service.busName, service.path, service.interface}, call->method,
                                   std::move(call->arguments),
                                   std::max<std::chrono::milliseconds>(timeout, kAuthenticationTime));
    // Either error means nothing owns the helper's bus name, so it exits with 3 rather than 1.
    if (result.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        result.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner") {
        std::fprintf(
            stderr,
            "kelvane: the helper is not running on the system bus (systemctl start kelvane-helper)\n");
        return kAgentNotRunning;
    }
    if (!result.ok()) {
        std::fprintf(stderr, "kelvane: %s: %s\n", result.errorName.c_str(), result.errorMessage.c_str());
        return kFailed;
    }
    // Reached only on success; the reply is printed on standard output.
    printReply(result.values);
    return kOk;
}

}  // namespace kelvane::cli
