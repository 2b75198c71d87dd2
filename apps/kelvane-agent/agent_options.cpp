#include "agent_options.h"

#include <cstdlib>
#include <string_view>

#include "foundation/option_table.h"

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

std::filesystem::path defaultRoot() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "kelvane/sim-root";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/state/kelvane/sim-root";
    return "kelvane-sim-root";
}

using options::notOneOf;
using options::Problem;

constexpr options::OptionRule<AgentOptions> kOptionRules[] = {
    {"--virtual-time", "",
     [](AgentOptions& o, const std::string&) -> Problem {
         o.virtualTime = true;
         return std::nullopt;
     }},
    {"--platform", "sim or linux",
     [](AgentOptions& o, const std::string& v) -> Problem {
         if (v == "sim")
             o.world = AgentOptions::World::Sim;
         else if (v == "linux")
             o.world = AgentOptions::World::Linux;
         else
             return notOneOf("--platform", "sim or linux", v);
         return std::nullopt;
     }},
    {"--desktop", "sim or dbus",
     [](AgentOptions& o, const std::string& v) -> Problem {
         if (v == "sim")
             o.desktop = AgentOptions::Desktop::Sim;
         else if (v == "dbus")
             o.desktop = AgentOptions::Desktop::Dbus;
         else
             return notOneOf("--desktop", "sim or dbus", v);
         return std::nullopt;
     }},
    {"--machine", "a fixture file",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.machine = v;
         return std::nullopt;
     }},
    {"--root", "a folder",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.root = v;
         return std::nullopt;
     }},
    {"--run-for", "a number of seconds",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.runForSeconds = options::secondsFrom(v);
         if (!o.runForSeconds) return "--run-for needs a number of seconds, not '" + v + "'";
         return std::nullopt;
     }},
    {"--dump-typed", "",
     [](AgentOptions& o, const std::string&) -> Problem {
         o.dumpTyped = true;
         return std::nullopt;
     }},
    {"--dump-defaults", "a file",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.dumpDefaults = v;
         return std::nullopt;
     }},
    {"--dump-menu", "a file",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.dumpMenu = v;
         return std::nullopt;
     }},
    {"--dump-notifications", "a file",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.dumpNotifications = v;
         return std::nullopt;
     }},
    {"--metrics-listen", "[ADDR:]PORT",
     [](AgentOptions& o, const std::string& v) -> Problem {
         std::string problem;
         o.metricsListen = parseMetricsEndpoint(v, problem);
         if (!o.metricsListen) return "--metrics-listen: " + problem;
         return std::nullopt;
     }},
    {"--metrics-file", "a file",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.metricsFile = v;
         return std::nullopt;
     }},
    {"--dump-table", "a file",
     [](AgentOptions& o, const std::string& v) -> Problem {
         o.dumpTable = v;
         return std::nullopt;
     }},
};

}  // namespace

ParsedOptions parseAgentOptions(int argc, char** argv) {
    AgentOptions o;
    o.root = defaultRoot();
    std::string problem;
    switch (options::applyOptionRules<AgentOptions>(argc, argv, kOptionRules, o, problem)) {
        case options::Outcome::Help:
            return {std::nullopt, "", true};
        case options::Outcome::Mistake:
            return {std::nullopt, problem};
        case options::Outcome::Parsed:
            break;
    }
    return {o, ""};
}

}  // namespace kelvane::agentapp
