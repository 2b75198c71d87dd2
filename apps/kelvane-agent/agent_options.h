#pragma once
// The agent's command line. The agent normally takes none; these options choose the world it
// runs in and let a user or a test run it for a while and inspect what it did.

#include <filesystem>
#include <optional>
#include <string>

#include "metrics_endpoint.h"

namespace kelvane::agentapp {

struct AgentOptions {
    enum class World { Sim, Linux };
    World world = World::Sim;
    // Where the desktop services (the agent's service, notifications, tray, widget reload) live:
    // in memory, or on the real session bus. Unset: the bus on Linux, memory on the sim.
    enum class Desktop { Sim, Dbus };
    std::optional<Desktop> desktop;
    Desktop effectiveDesktop() const {
        return desktop.value_or(world == World::Linux ? Desktop::Dbus : Desktop::Sim);
    }
    std::filesystem::path machine;        // fixture of the simulated computer
    std::filesystem::path root;           // sandbox root of the simulated computer
    std::optional<double> runForSeconds;  // stop after that long; otherwise until SIGINT/SIGTERM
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

struct ParsedOptions {
    std::optional<AgentOptions> options;
    std::string error;  // set when options is empty
    bool help = false;
};

ParsedOptions parseAgentOptions(int argc, char** argv);
const char* agentUsage();

}  // namespace kelvane::agentapp
