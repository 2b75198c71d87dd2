#include "agent_options.h"

#include <array>
#include <utility>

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

using options::Problem;

constexpr options::OptionRule<AgentOptions> kAgentOptionRules[] = {
    {"--virtual-time", "",
     [](AgentOptions& o, const std::string&) -> Problem {
         o.virtualTime = true;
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

constexpr auto kOptionRules = apps::joinedRules(apps::worldOptionRules<AgentOptions>(), kAgentOptionRules);

}  // namespace

ParsedOptions parseAgentOptions(int argc, char** argv) {
    AgentOptions defaults;
    defaults.root = apps::defaultSandboxRoot("sim-root");
    return apps::parseOptions<AgentOptions>(argc, argv, kOptionRules, std::move(defaults));
}

}  // namespace kelvane::agentapp
