/*
 * Checks the agent's start-up in a simulated world. One test covers the order of the start-up log
 * lines, the IPC listener, the posted ready notification, the notification category, the status
 * item and the SMART log directory. Others cover the low-life threshold default, the defaults
 * registered by the constructor, and opening URLs. Each test builds its own AgentWorld and shuts
 * down its dispatcher where it launched the app.
 */
#include "agent/app_delegate.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "agent_test_world.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorld;

// Returns the position of s, or v.size() when s is absent.
size_t indexOf(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(AgentStartupTest, LogsTheStartUpStepsInOrder) {
    AgentWorld world;
    AppDelegate app(world.platform, [&](AppDelegate&) { return world.fakeInfoDrive(); });
    // Awake and launch run in one main-queue task, in that order.
    world.dispatcher.mainQueue()->async([&] {
        app.awakeFromNib();
        app.applicationDidFinishLaunching();
    });
    world.dispatcher.drain();
    auto m = world.messages();
    // The enumeration's completion is logged after its start.
    EXPECT_GT(indexOf(m, "AGT enumerate drives done"), indexOf(m, "AGT enumerate drives..."));
    // The drive queue and the download finish on their own time, possibly before the last
    // start-up steps.
    std::erase(m, "AGT enumerate drives done");
    // Removes the download lines, whose timing depends on the simulated network.
    std::erase_if(m, [](const std::string& s) {
        return s.starts_with("AGT download SMART database") || s == "AGT SMART database download failed";
    });
    const std::vector<std::string> expected{"AGT awake",
                                            "AGT open",
                                            "AGT notify app agent is listening",
                                            "AGT SMART database download start...",
                                            "AGT enumerate drives...",
                                            "AGT data-log-timer start",
                                            "AGT setShouldUpdate: 0",
                                            "AGT setShouldUpload: 0",
                                            "APP process rosetta-translated: no"};
    // Only the first expected.size() lines are compared, so later messages are allowed; a shorter
    // log gives a shorter vector and fails.
    std::vector<std::string> startup(m.begin(), m.begin() + std::min(m.size(), expected.size()));
    EXPECT_EQ(startup, expected);
    EXPECT_EQ(world.software.ipc.listening(), std::vector<std::string>{"Kelvane Agent"});
    EXPECT_EQ(world.software.ipc.postedNotifications(),
              std::vector<std::string>{"com.tessaro.Kelvane.agentready"});
    ASSERT_EQ(world.software.notifications.categories().size(), 1u);
    EXPECT_EQ(world.software.notifications.categories()[0].identifier, "Low_life_alert");
    EXPECT_EQ(world.software.notifications.categories()[0].actions[0].identifier, "low_life_info");
    EXPECT_EQ(world.software.statusBar.item()->imageName(), "MenuIcon");
    EXPECT_TRUE(std::filesystem::is_directory(app.smartLog()));
    // The SMART log directory lies under the world's temporary root, not the real file system.
    EXPECT_EQ(app.smartLog(), (world.root / "Users/Shared/Tessaro/Kelvane Agent/SMARTlog").string());
    EXPECT_FALSE(app.applicationShouldTerminateAfterLastWindowClosed());
    // The dispatcher is shut down before world and app go out of scope.
    world.dispatcher.shutdown();
}

TEST(AgentStartupTest, LowLifeThresholdDefaultsToFive) {
    struct Case {
        nlohmann::json defaults;
        std::uint64_t expected;
    };
    // A stored threshold of 0 counts as unset and gives 5, while 20 is kept.
    for (const auto& c : {Case{nlohmann::json::object(), 5}, Case{{{"lowLifeAlertThreshold", 0}}, 5},
                          Case{{{"lowLifeAlertThreshold", 20}}, 20}}) {
        AgentWorld world(c.defaults);
        // No drive readers are needed, since only the threshold is checked.
        AppDelegate app(world.platform, nullptr);
        world.dispatcher.mainQueue()->async([&] { app.applicationDidFinishLaunching(); });
        world.dispatcher.drain();
        EXPECT_EQ(app.lowLifeThreshold(), c.expected) << c.defaults.dump();
        world.dispatcher.shutdown();
    }
}

TEST(AgentStartupTest, RegistersOnlyTheThreeMenuDefaults) {
    AgentWorld world;
    AppDelegate app(world.platform, nullptr);
    // Only the constructor has run: registration happens without a launch.
    auto registered = world.software.defaults.registered();
    EXPECT_EQ(registered.size(), 3u);
    EXPECT_EQ(registered.at("NSFullScreenMenuItemEverywhere"), Value(false));
    EXPECT_EQ(registered.at("NSDisabledDictationMenuItem"), Value(true));
    // Settings that are not registered read as false.
    EXPECT_FALSE(world.software.defaults.boolean("KelvaneShouldUpdateAutomatically"));
    EXPECT_FALSE(world.software.defaults.boolean("shouldSendLogs"));
}

TEST(AgentStartupTest, OpeningUrlsOpensTheMainApplication) {
    AgentWorld world;
    AppDelegate app(world.platform, nullptr);
    // The main application is opened by its identifier for the URL given here.
    app.applicationOpenURLs({"kelvane://show"});
    EXPECT_EQ(world.software.workspace.opened(), std::vector<std::string>{"com.tessaro.Kelvane"});
}

}  // namespace
}  // namespace kelvane::agent
