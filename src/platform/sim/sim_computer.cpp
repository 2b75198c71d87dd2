/*
 * Builds a simulated computer from one parsed fixture: its software facts, its hardware, scripted
 * HTTP answers and a profiler, each reading paths relative to the fixture's folder. It then
 * gathers them into a Platform made of pointers to the computer's own members.
 */
#include "platform/sim/sim_computer.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/sim/fixture_error.h"
#include "platform/sim/sim_fixture_file.h"

namespace kelvane::platform::sim {

std::unique_ptr<SimComputer> SimComputer::load(const std::filesystem::path& fixtureFile,
                                               const std::filesystem::path& root,
                                               dispatch::Dispatcher& dispatcher) {
    auto json = readFixtureFile(fixtureFile);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<SimComputer> computer(new SimComputer(dispatcher));
    computer->software_ = std::make_unique<SimSoftware>(json, root);
    auto main = dispatcher.mainQueue();
    // Hardware callbacks are posted to the dispatcher's main queue rather than run on the calling
    // thread.
    computer->hardware_ = std::make_unique<SimHardware>(
        json, fixtureFile.parent_path(), [main](std::function<void()> f) { main->async(std::move(f)); });
    computer->http_ =
        std::make_unique<SimHttp>(dispatcher, SimHttp::answersFromFixture(json, fixtureFile.parent_path()));
    computer->profiler_ = std::make_unique<SimProfiler>(
        dispatcher, SimProfiler::scriptFromFixture(json, fixtureFile.parent_path()));
    auto& sw = *computer->software_;
    auto& hw = *computer->hardware_;
    // The drives' self-tests run on the computer's clock from the start, in every program.
    hw.plugins().setClock(
        [&dispatcher] { return std::chrono::duration<double>(dispatcher.elapsed()).count(); });
    // The Platform holds raw pointers into the computer. Because the computer lives on the heap,
    // they stay valid while the unique_ptr is moved; the clock lambda needs the dispatcher to
    // outlive the computer.
    computer->platform_ = Platform{.dispatcher = &dispatcher,
                                   .registry = &hw.registry(),
                                   .diskArbitration = &hw.diskArbitration(),
                                   .driveNaming = &hw.naming(),
                                   .drivePlugins = &hw.plugins(),
                                   .http = computer->http_.get(),
                                   .profiler = computer->profiler_.get(),
                                   .archiver = &computer->archiver_,
                                   .email = &computer->email_,
                                   .reportWindow = &computer->reportWindow_};
    useSoftware(computer->platform_, sw);
    return computer;
}

std::filesystem::path defaultMachineFixture(const std::filesystem::path& sourceDir) {
    // The environment variable takes precedence: with it unset and sourceDir /src/kelvane, the
    // result is /src/kelvane/fixtures/machines/default.json.
    const char* fromEnvironment = std::getenv("KELVANE_SOURCE_DIR");
    const std::filesystem::path tree = fromEnvironment ? std::filesystem::path(fromEnvironment) : sourceDir;
    return tree / "fixtures/machines/default.json";
}

}  // namespace kelvane::platform::sim
