/*
 * Parses the helper's command line with the world option rules shared with the agent, adding only
 * a default sandbox root of its own.
 */
#include "helper_options.h"

#include <utility>

namespace kelvane::helperapp {

const char* helperUsage() {
    return "usage: kelvane-helper [--platform sim|linux] [--desktop sim|dbus] [--machine FIXTURE]\n"
           "                      [--root DIR] [--run-for SECONDS]\n"
           "  --desktop dbus serves the helper on the system bus (the default with --platform linux);\n"
           "  DBUS_SYSTEM_BUS_ADDRESS chooses another bus\n";
}

namespace {

constexpr auto kOptionRules = apps::worldOptionRules<HelperOptions>();

}  // namespace

ParsedOptions parseHelperOptions(int argc, char** argv) {
    HelperOptions defaults;
    // Set before parsing, so a --root on the command line replaces it.
    defaults.root = apps::defaultSandboxRoot("helper-root");
    return apps::parseOptions<HelperOptions>(argc, argv, kOptionRules, std::move(defaults));
}

}  // namespace kelvane::helperapp
