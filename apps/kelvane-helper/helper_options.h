#pragma once
// The helper's command line: only the options it shares with the agent. Its service lives on
// the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) when the world's desktop is the bus.

#include "common/command_line.h"
#include "common/world_options.h"

namespace kelvane::helperapp {

using HelperOptions = apps::WorldOptions;
using ParsedOptions = apps::ParsedOptions<HelperOptions>;

ParsedOptions parseHelperOptions(int argc, char** argv);
const char* helperUsage();

}  // namespace kelvane::helperapp
