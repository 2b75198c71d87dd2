/*
 * Picks the fixture the simulated computer is built from and loads it, turning a fixture that
 * cannot be loaded into a stderr line and a null result that the caller checks.
 */
#include "common/sim_world.h"

#include <cstdio>

#include "platform/sim/fixture_error.h"

namespace kelvane::apps {

std::filesystem::path machineFixture(const WorldOptions& options) {
    return options.machine.empty() ? platform::sim::defaultMachineFixture(KELVANE_SOURCE_DIR)
                                   : options.machine;
}

std::unique_ptr<platform::sim::SimComputer> loadSimComputer(const char* program, const WorldOptions& options,
                                                            dispatch::Dispatcher& dispatcher) {
    const auto machine = machineFixture(options);
    try {
        // Only FixtureError is caught here; any other exception from load reaches the caller.
        return platform::sim::SimComputer::load(machine, options.root, dispatcher);
    } catch (const platform::sim::FixtureError& e) {
        std::fprintf(stderr, "%s: %s: %s\n", program, machine.c_str(), e.what());
        return nullptr;
    }
}

}  // namespace kelvane::apps
