#include "platform/sim/sim_computer.h"

#include <nlohmann/json.hpp>

#include "platform/sim/fixture_error.h"
#include "platform/sim/sim_fixture_file.h"

namespace kelvane::platform::sim {

std::unique_ptr<SimComputer> SimComputer::load(const std::filesystem::path& fixtureFile,
                                               const std::filesystem::path& root,
                                               dispatch::Dispatcher& dispatcher) {
    auto json = readFixtureFile(fixtureFile);
    std::unique_ptr<SimComputer> computer(new SimComputer(dispatcher));
    computer->software_ = std::make_unique<SimSoftware>(json, root);
    auto main = dispatcher.mainQueue();
    computer->hardware_ = std::make_unique<SimHardware>(
        json, fixtureFile.parent_path(), [main](std::function<void()> f) { main->async(std::move(f)); });
    computer->http_ =
        std::make_unique<SimHttp>(dispatcher, SimHttp::answersFromFixture(json, fixtureFile.parent_path()));
    auto& sw = *computer->software_;
    auto& hw = *computer->hardware_;
    computer->platform_ = Platform{.dispatcher = &dispatcher,
                                   .registry = &hw.registry(),
                                   .diskArbitration = &hw.diskArbitration(),
                                   .driveNaming = &hw.naming(),
                                   .drivePlugins = &hw.plugins(),
                                   .http = computer->http_.get()};
    useSoftware(computer->platform_, sw);
    return computer;
}

std::filesystem::path defaultMachineFixture() {
    if (const char* dir = std::getenv("KELVANE_SOURCE_DIR"))
        return std::filesystem::path(dir) / "fixtures/machines/default.json";
#ifdef KELVANE_SOURCE_DIR
    return std::filesystem::path(KELVANE_SOURCE_DIR) / "fixtures/machines/default.json";
#else
    return "fixtures/machines/default.json";
#endif
}

}  // namespace kelvane::platform::sim
