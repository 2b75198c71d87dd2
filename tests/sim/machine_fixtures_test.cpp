// Every shipped machine loads as a whole computer, software and hardware alike.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/sim/fixture_error.h"
#include "platform/sim/sim_computer.h"

namespace kelvane::platform::sim {
namespace {

namespace fs = std::filesystem;

// Loads each .json file under fixtures/machines as a computer on a virtual clock, using a
// temporary folder named by process id. A FixtureError becomes a failure naming the file, so the
// remaining machines are still tried. A retained count of zero shows that loading released every
// registry handle. Requiring at least three files catches a folder that is missing or empty.
TEST(MachineFixturesTest, EveryShippedMachineLoads) {
    dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual);
    const fs::path root = fs::temp_directory_path() / ("kelvane-machines-" + std::to_string(::getpid()));
    int machines = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines")) {
        if (entry.path().extension() != ".json") continue;
        ++machines;
        try {
            auto computer = SimComputer::load(entry.path(), root, dispatcher);
            EXPECT_EQ(computer->hardware().registry().retainedObjectCount(), 0);
        } catch (const FixtureError& e) {
            ADD_FAILURE() << entry.path().filename() << ": " << e.what();
        }
    }
    EXPECT_GE(machines, 3);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvane::platform::sim
