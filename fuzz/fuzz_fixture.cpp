// The simulated computer's fixture reader on a hostile fixture file: every member, the
// registry tree and its nodes, disk descriptions and scripted events. A fixture is either
// loaded or refused with a FixtureError; nothing else may happen.

#include <cstdint>
#include <string>

#include "foundation/dispatch/dispatch.h"
#include "fuzz_support.h"
#include "platform/sim/fixture_error.h"
#include "platform/sim/sim_computer.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::freshScratchFolder();
    const auto file = folder / "machine.json";
    fuzz::writeFile(file, std::string(reinterpret_cast<const char*>(data), size));
    dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual, 1);
    try {
        auto computer = platform::sim::SimComputer::load(file, folder / "root", dispatcher);
    } catch (const platform::sim::FixtureError&) {
    }
    dispatcher.shutdown();
    return 0;
}
