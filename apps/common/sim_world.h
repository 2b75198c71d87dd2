#pragma once
// The simulated computer a program runs on when its options choose the sim world.

#include <filesystem>
#include <memory>

#include "common/world_options.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/sim/sim_computer.h"

namespace kelvane::apps {

// The fixture the options name with --machine, else the source tree's default machine.
std::filesystem::path machineFixture(const WorldOptions& options);

// The simulated computer of the options' fixture under their sandbox root; nullptr after
// "PROGRAM: FIXTURE: why" on stderr when the fixture cannot be loaded.
std::unique_ptr<platform::sim::SimComputer> loadSimComputer(const char* program, const WorldOptions& options,
                                                            dispatch::Dispatcher& dispatcher);

}  // namespace kelvane::apps
