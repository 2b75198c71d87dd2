#pragma once
// The agent's command line. The agent normally takes none; these options choose the world it
// runs in and let a user or a test run it for a while and inspect what it did.

#include <filesystem>
#include <optional>

#include "common/command_line.h"
#include "common/world_options.h"
#include "metrics_endpoint.h"

namespace kelvane::agentapp {

// The desktop (the world's bus) carries the agent's service, its notifications, its tray item
// and the widget's reloads.
struct AgentOptions : apps::WorldOptions {
    bool virtualTime = false;
    std::optional<std::filesystem::path> dumpTable;
    std::optional<std::filesystem::path> dumpDefaults;  // the simulated computer's defaults
    bool dumpTyped = false;  // dumps in typed JSON: integers keep their width and sign
    // The status item and its menu as text, as the agent left them when it stopped.
    std::optional<std::filesystem::path> dumpMenu;
    // Every notification the agent raised during the run, in order, as text.
    std::optional<std::filesystem::path> dumpNotifications;
    // The metrics of every drive: served over HTTP at /metrics, and/or written to a file after
    // each pass (for a node exporter's textfile collector). Off unless given.
    std::optional<MetricsEndpoint> metricsListen;
    std::optional<std::filesystem::path> metricsFile;
};

using ParsedOptions = apps::ParsedOptions<AgentOptions>;

ParsedOptions parseAgentOptions(int argc, char** argv);
const char* agentUsage();

}  // namespace kelvane::agentapp
