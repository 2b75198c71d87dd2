/*
 * Builds the agent's option table from the shared world rules and its own, then parses argv
 * against it after filling in the default sandbox root; the usage text lists the same options for
 * --help and mistakes.
 */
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

// Each entry gives an option, a description of its value (empty for the setFlag entries) and how
// it is stored into AgentOptions.
constexpr options::OptionRule<AgentOptions> kAgentOptionRules[] = {
    {"--virtual-time", "", options::setFlag<&AgentOptions::virtualTime>},
    {"--dump-typed", "", options::setFlag<&AgentOptions::dumpTyped>},
    {"--dump-defaults", "a file", options::takeValue<&AgentOptions::dumpDefaults>},
    {"--dump-menu", "a file", options::takeValue<&AgentOptions::dumpMenu>},
    {"--dump-notifications", "a file", options::takeValue<&AgentOptions::dumpNotifications>},
    {"--metrics-listen", "[ADDR:]PORT",
     [](AgentOptions& o, const std::string& v) -> Problem {
         // Only a failed parse is reported, with the option's name in front: 'abc' gives
         // "--metrics-listen: a port is a number from 0 to 65535, not 'abc'".
         std::string problem;
         o.metricsListen = parseMetricsEndpoint(v, problem);
         if (!o.metricsListen) return "--metrics-listen: " + problem;
         return std::nullopt;
     }},
    {"--metrics-file", "a file", options::takeValue<&AgentOptions::metricsFile>},
    {"--dump-table", "a file", options::takeValue<&AgentOptions::dumpTable>},
};

// Shared rules come first and the agent's follow, five plus eight entries joined at compile time.
constexpr auto kOptionRules = apps::joinedRules(apps::worldOptionRules<AgentOptions>(), kAgentOptionRules);

}  // namespace

ParsedOptions parseAgentOptions(int argc, char** argv) {
    AgentOptions defaults;
    // Set before parsing, so a --root on the command line replaces it.
    defaults.root = apps::defaultSandboxRoot("sim-root");
    return apps::parseOptions<AgentOptions>(argc, argv, kOptionRules, std::move(defaults));
}

}  // namespace kelvane::agentapp
