#include "helper_options.h"

#include <cstdlib>
#include <string_view>

#include "foundation/option_table.h"

namespace kelvane::helperapp {

const char* helperUsage() {
    return "usage: kelvane-helper [--platform sim|linux] [--desktop sim|dbus] [--machine FIXTURE]\n"
           "                      [--root DIR] [--run-for SECONDS]\n"
           "  --desktop dbus serves the helper on the system bus (the default with --platform linux);\n"
           "  DBUS_SYSTEM_BUS_ADDRESS chooses another bus\n";
}

namespace {

std::filesystem::path defaultRoot() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "kelvane/helper-root";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/state/kelvane/helper-root";
    return "kelvane-helper-root";
}

using options::notOneOf;
using options::Problem;

constexpr options::OptionRule<HelperOptions> kOptionRules[] = {
    {"--platform", "sim or linux",
     [](HelperOptions& o, const std::string& v) -> Problem {
         if (v == "sim")
             o.world = HelperOptions::World::Sim;
         else if (v == "linux")
             o.world = HelperOptions::World::Linux;
         else
             return notOneOf("--platform", "sim or linux", v);
         return std::nullopt;
     }},
    {"--desktop", "sim or dbus",
     [](HelperOptions& o, const std::string& v) -> Problem {
         if (v == "sim")
             o.desktop = HelperOptions::Desktop::Sim;
         else if (v == "dbus")
             o.desktop = HelperOptions::Desktop::Dbus;
         else
             return notOneOf("--desktop", "sim or dbus", v);
         return std::nullopt;
     }},
    {"--machine", "a fixture file",
     [](HelperOptions& o, const std::string& v) -> Problem {
         o.machine = v;
         return std::nullopt;
     }},
    {"--root", "a folder",
     [](HelperOptions& o, const std::string& v) -> Problem {
         o.root = v;
         return std::nullopt;
     }},
    {"--run-for", "a number of seconds",
     [](HelperOptions& o, const std::string& v) -> Problem {
         o.runForSeconds = options::secondsFrom(v);
         if (!o.runForSeconds) return "--run-for needs a number of seconds, not '" + v + "'";
         return std::nullopt;
     }},
};

}  // namespace

ParsedOptions parseHelperOptions(int argc, char** argv) {
    HelperOptions o;
    o.root = defaultRoot();
    std::string problem;
    switch (options::applyOptionRules<HelperOptions>(argc, argv, kOptionRules, o, problem)) {
        case options::Outcome::Help:
            return {std::nullopt, "", true};
        case options::Outcome::Mistake:
            return {std::nullopt, problem};
        case options::Outcome::Parsed:
            break;
    }
    return {o, "", false};
}

}  // namespace kelvane::helperapp
