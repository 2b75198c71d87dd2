#pragma once
// The helper's command line: the world it runs in (the simulated computer by default, so it
// can be tried and tested anywhere without touching the machine's own files), where its service
// lives, and how long it runs.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::helperapp {

struct HelperOptions {
    enum class World { Sim, Linux };
    World world = World::Sim;
    // Where the service listens: in memory, or on the system bus (DBUS_SYSTEM_BUS_ADDRESS when
    // set). Unset: the bus on Linux, memory on the simulated computer.
    enum class Desktop { Sim, Dbus };
    std::optional<Desktop> desktop;
    Desktop effectiveDesktop() const {
        return desktop.value_or(world == World::Linux ? Desktop::Dbus : Desktop::Sim);
    }
    std::filesystem::path machine;        // fixture of the simulated computer
    std::filesystem::path root;           // sandbox root of the simulated computer
    std::optional<double> runForSeconds;  // stop after that long; otherwise until SIGINT/SIGTERM or removal
};

struct ParsedOptions {
    std::optional<HelperOptions> options;
    std::string error;  // set when options is empty
    bool help = false;
};

ParsedOptions parseHelperOptions(int argc, char** argv);
const char* helperUsage();

}  // namespace kelvane::helperapp
