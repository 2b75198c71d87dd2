#pragma once
// The options the agent and the helper share: the world a program runs in (the simulated
// computer by default, so that it can be tried and tested anywhere without touching the
// machine's own files), where its bus service lives, and how long it runs. Each program derives
// its own options from these and adds only what is its own.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/option_table.h"

namespace kelvane::apps {

struct WorldOptions {
    enum class World { Sim, Linux };
    World world = World::Sim;
    // Where the program's service lives: in memory, or on the bus (the agent's on the session
    // bus, the helper's on the system bus). Unset: the bus on Linux, memory on the simulated
    // computer.
    enum class Desktop { Sim, Dbus };
    std::optional<Desktop> desktop;
    Desktop effectiveDesktop() const {
        return desktop.value_or(world == World::Linux ? Desktop::Dbus : Desktop::Sim);
    }
    std::filesystem::path machine;        // fixture of the simulated computer
    std::filesystem::path root;           // sandbox root of the simulated computer
    std::optional<double> runForSeconds;  // stop after that long; otherwise until told to stop
};

// The sandbox root when --root is not given: `folder` among the user's state files
// ($XDG_STATE_HOME/kelvane/FOLDER, else ~/.local/state/kelvane/FOLDER), or "kelvane-FOLDER" in
// the current folder for a user with neither.
std::filesystem::path defaultSandboxRoot(const std::string& folder);

// The rules of the shared options, for a program's options derived from WorldOptions.
template <typename Options>
constexpr std::array<options::OptionRule<Options>, 5> worldOptionRules() {
    using options::Problem;
    return {{
        {"--platform", "sim or linux",
         [](Options& o, const std::string& v) -> Problem {
             if (v == "sim")
                 o.world = WorldOptions::World::Sim;
             else if (v == "linux")
                 o.world = WorldOptions::World::Linux;
             else
                 return options::notOneOf("--platform", "sim or linux", v);
             return std::nullopt;
         }},
        {"--desktop", "sim or dbus",
         [](Options& o, const std::string& v) -> Problem {
             if (v == "sim")
                 o.desktop = WorldOptions::Desktop::Sim;
             else if (v == "dbus")
                 o.desktop = WorldOptions::Desktop::Dbus;
             else
                 return options::notOneOf("--desktop", "sim or dbus", v);
             return std::nullopt;
         }},
        {"--machine", "a fixture file", options::takeValue<&WorldOptions::machine>},
        {"--root", "a folder", options::takeValue<&WorldOptions::root>},
        {"--run-for", "a number of seconds",
         [](Options& o, const std::string& v) -> Problem {
             o.runForSeconds = options::secondsFrom(v);
             if (!o.runForSeconds) return "--run-for needs a number of seconds, not '" + v + "'";
             return std::nullopt;
         }},
    }};
}

}  // namespace kelvane::apps
