#include "agent_options.h"

#include <cstdlib>
#include <string_view>

namespace kelvane::agentapp {

const char* agentUsage() {
    return "usage: kelvane-agent [--platform sim|linux] [--desktop sim|dbus] [--machine FIXTURE]\n"
           "                     [--root DIR] [--run-for SECONDS] [--virtual-time] [--dump-table FILE]\n"
           "                     [--dump-menu FILE] [--dump-notifications FILE]\n"
           "                     [--dump-defaults FILE] [--dump-typed]\n"
           "                     [--metrics-listen [ADDR:]PORT] [--metrics-file FILE]\n"
           "  --desktop dbus serves the agent on the session bus (the default with --platform linux)\n"
           "  --metrics-listen serves /metrics (Prometheus text) on loopback unless ADDR is given;\n"
           "  --metrics-file writes the same text after each pass, replacing the file atomically\n";
}

namespace {

std::optional<double> parseSeconds(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= 0) || v > 1e9) return std::nullopt;
    return v;
}

std::filesystem::path defaultRoot() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "kelvane/sim-root";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/state/kelvane/sim-root";
    return "kelvane-sim-root";
}

}  // namespace

ParsedOptions parseAgentOptions(int argc, char** argv) {
    AgentOptions o;
    o.root = defaultRoot();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") return {std::nullopt, "", true};
        if (arg == "--virtual-time") {
            o.virtualTime = true;
        } else if (arg == "--platform") {
            if (!value(v)) return {std::nullopt, "--platform needs sim or linux"};
            if (v == "sim")
                o.world = AgentOptions::World::Sim;
            else if (v == "linux")
                o.world = AgentOptions::World::Linux;
            else
                return {std::nullopt, "--platform must be sim or linux, not '" + v + "'"};
        } else if (arg == "--desktop") {
            if (!value(v)) return {std::nullopt, "--desktop needs sim or dbus"};
            if (v == "sim")
                o.desktop = AgentOptions::Desktop::Sim;
            else if (v == "dbus")
                o.desktop = AgentOptions::Desktop::Dbus;
            else
                return {std::nullopt, "--desktop must be sim or dbus, not '" + v + "'"};
        } else if (arg == "--machine") {
            if (!value(v)) return {std::nullopt, "--machine needs a fixture file"};
            o.machine = v;
        } else if (arg == "--root") {
            if (!value(v)) return {std::nullopt, "--root needs a folder"};
            o.root = v;
        } else if (arg == "--run-for") {
            if (!value(v)) return {std::nullopt, "--run-for needs a number of seconds"};
            o.runForSeconds = parseSeconds(v);
            if (!o.runForSeconds)
                return {std::nullopt, "--run-for needs a number of seconds, not '" + v + "'"};
        } else if (arg == "--dump-typed") {
            o.dumpTyped = true;
        } else if (arg == "--dump-defaults") {
            if (!value(v)) return {std::nullopt, "--dump-defaults needs a file"};
            o.dumpDefaults = v;
        } else if (arg == "--dump-menu") {
            if (!value(v)) return {std::nullopt, "--dump-menu needs a file"};
            o.dumpMenu = v;
        } else if (arg == "--dump-notifications") {
            if (!value(v)) return {std::nullopt, "--dump-notifications needs a file"};
            o.dumpNotifications = v;
        } else if (arg == "--metrics-listen") {
            if (!value(v)) return {std::nullopt, "--metrics-listen needs [ADDR:]PORT"};
            std::string problem;
            o.metricsListen = parseMetricsEndpoint(v, problem);
            if (!o.metricsListen) return {std::nullopt, "--metrics-listen: " + problem};
        } else if (arg == "--metrics-file") {
            if (!value(v)) return {std::nullopt, "--metrics-file needs a file"};
            o.metricsFile = v;
        } else if (arg == "--dump-table") {
            if (!value(v)) return {std::nullopt, "--dump-table needs a file"};
            o.dumpTable = v;
        } else {
            return {std::nullopt, "unknown option '" + std::string(arg) + "'"};
        }
    }
    return {o, ""};
}

}  // namespace kelvane::agentapp
