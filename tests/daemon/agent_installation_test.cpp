// Installing, starting, stopping and removing the agent on the simulated computer: the
// launchctl calls in their order, the files that end up in place, and the log lines.

#include <gtest/gtest.h>

#include "helper_test_world.h"

namespace kelvane::daemon {
namespace {

using testing::HelperWorld;
using Calls = std::vector<std::vector<std::string>>;

// Paths in the simulated computer that the helper installs to and copies from; kJobInBundle is
// appended to a bundle path.
constexpr const char* kJob = "/Library/LaunchAgents/com.tessaro.KelvaneAgent.plist";
constexpr const char* kProgram = "/Library/PrivilegedHelperTools/Kelvane Agent.app";
constexpr const char* kBundle = "/Applications/Kelvane.app/Contents/Library/LoginItems/Kelvane Agent.app";
constexpr const char* kJobInBundle = "/Contents/Resources/com.tessaro.KelvaneAgent.plist";

// The launchctl calls expected for user 501, compared whole, argument by argument.
const std::vector<std::string> kEnable{"/bin/launchctl", "enable", "gui/501/Kelvane Agent"};
const std::vector<std::string> kBootout{"/bin/launchctl", "bootout", "gui/501", kJob};
const std::vector<std::string> kBootstrap{"/bin/launchctl", "bootstrap", "gui/501", kJob};

// Asks the service to bootstrap or boot out the agent and returns the first value of its reply;
// the reply is read after loadAgent returns, so it stays empty unless the callback ran during the
// call.
std::string loadReply(HelperWorld& world, bool load) {
    std::string reply;
    world.service->loadAgent(load, 501, [&](Array values) { reply = values.at(0).stringOr(); });
    return reply;
}

// launchctl's exit status decides the reply, "1" or "0". On failure the log line carries the
// status and the output's non-empty lines as a JSON array; status 5 with blank lines around two
// lines gives exactly those two strings.
TEST(AgentLoading, LaunchctlStatusDecidesTheReplyAndTheLogLine) {
    struct Case {
        bool load;
        int status;
        std::string output;
        std::string reply, line;
    } cases[] = {
        {true, 0, "", "1", "DMN bootstrap agent"},
        {false, 0, "\n", "1", "DMN bootout agent"},
        {false, 3, "Boot-out failed: 3: No such process\n", "0",
         R"(DMN bootout agent error 3 ["Boot-out failed: 3: No such process"])"},
        {true, 5, "\n\nBootstrap failed: 5: Input/output error\nTry re-running\n\n", "0",
         R"(DMN bootstrap agent error 5 ["Bootstrap failed: 5: Input/output error","Try re-running"])"},
    };
    for (const auto& c : cases) {
        // The simulated computer answers /bin/launchctl with this case's exit status and output.
        HelperWorld world(
            nlohmann::json{{"/bin/launchctl", {{"exitStatus", c.status}, {"output", c.output}}}});
        EXPECT_EQ(loadReply(world, c.load), c.reply);
        EXPECT_EQ(world.messages(), std::vector<std::string>{c.line});
        // Each load or unload enables the job first, then boots it in or out.
        EXPECT_EQ(world.calls(), (Calls{kEnable, c.load ? kBootstrap : kBootout}));
    }
}

// The old job and program are replaced between bootout and bootstrap, and a leftover folder of an
// older install, named without .app, is removed.
TEST(AgentInstallation, ReplacesARunningAgentBetweenBootoutAndBootstrap) {
    HelperWorld world;
    world.write(kJob, "old job");
    world.write(std::string(kProgram) + "/Contents/MacOS/Kelvane Agent", "old program");
    world.write("/Library/PrivilegedHelperTools/Kelvane Agent/leftover", "older install");
    world.write(std::string(kBundle) + kJobInBundle, "new job");
    world.write(std::string(kBundle) + "/Contents/MacOS/Kelvane Agent", "new program");

    std::string reply;
    world.service->installAgent(kBundle, 501, [&](Array values) { reply = values.at(0).stringOr(); });

    EXPECT_EQ(reply, "succeeded");
    EXPECT_EQ(world.read(kJob), "new job");
    EXPECT_EQ(world.read(std::string(kProgram) + "/Contents/MacOS/Kelvane Agent"), "new program");
    EXPECT_FALSE(world.exists("/Library/PrivilegedHelperTools/Kelvane Agent"));
    // Enable and bootout come before the files change, then enable and bootstrap after, so the
    // running agent never sees a half-copied program.
    EXPECT_EQ(world.calls(), (Calls{kEnable, kBootout, kEnable, kBootstrap}));
    const auto messages = world.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "DMN bootout agent");
    // The install line counts what was copied, plist(1) exe(1), then gives the permissions as
    // JSON, which must include 644.
    EXPECT_TRUE(messages[1].starts_with("DMN install agent plist(1) exe(1) with permissions: {"))
        << messages[1];
    EXPECT_TRUE(messages[1].ends_with("} ")) << messages[1];
    EXPECT_NE(messages[1].find("\"permissions\":\"644\""), std::string::npos) << messages[1];
    EXPECT_EQ(messages[2], "DMN bootstrap agent");
}

// Without a job file in the bundle the reply is failed, yet the program is still copied and
// bootstrap is still the last call; every permission field then reads "-".
TEST(AgentInstallation, ABundleWithoutItsJobFailsButLeavesTheProgramAndStillBootstraps) {
    HelperWorld world;
    world.write(std::string(kBundle) + "/Contents/MacOS/Kelvane Agent", "program");
    std::string reply;
    world.service->installAgent(kBundle, 501, [&](Array values) { reply = values.at(0).stringOr(); });
    EXPECT_EQ(reply, "failed");
    EXPECT_TRUE(world.exists(std::string(kProgram) + "/Contents/MacOS/Kelvane Agent"));
    EXPECT_EQ(world.calls().back(), kBootstrap);
    EXPECT_EQ(
        world.messages()[1],
        R"(DMN install agent plist(0) exe(1) with permissions: {"group":"-","groupID":"-","owner":"-","ownerID":"-","permissions":"-"} )");
}

// Quotes, $( ) and ; in the bundle path must stay plain characters. The copy succeeds, every
// recorded call is launchctl, and no PWNED file appears in the working folder or the simulated
// root, so no shell ran the path.
TEST(AgentInstallation, APathWithShellCharactersIsCopiedAndRunsNothing) {
    HelperWorld world;
    const std::string bundle = "/Users/ada/it's $(touch PWNED) '; touch PWNED; '/Kelvane Agent.app";
    world.write(bundle + kJobInBundle, "job");
    world.write(bundle + "/Contents/MacOS/Kelvane Agent", "program");
    std::string reply;
    world.service->installAgent(bundle, 501, [&](Array values) { reply = values.at(0).stringOr(); });
    EXPECT_EQ(reply, "succeeded");
    EXPECT_EQ(world.read(kJob), "job");
    for (const auto& call : world.calls()) EXPECT_EQ(call.front(), "/bin/launchctl");
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
    EXPECT_FALSE(std::filesystem::exists(world.root / "PWNED"));
}

// launchctl fails with status 3 here, yet removal goes on: the error is logged, and the agent's
// job and program and the helper's launch file and program are all removed.
TEST(AgentRemoval, StopsTheAgentRemovesBothProgramsAndEndsTheHelper) {
    HelperWorld world(nlohmann::json{
        {"/bin/launchctl", {{"exitStatus", 3}, {"output", "Boot-out failed: 3: No such process"}}}});
    for (const char* path : {kJob, "/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist",
                             "/Library/PrivilegedHelperTools/com.tessaro.KelvaneHelper"})
        world.write(path);
    world.write(std::string(kProgram) + "/Contents/MacOS/Kelvane Agent");
    world.service->removeAgent_uid(501);
    EXPECT_EQ(world.messages(), (std::vector<std::string>{
                                    "DMN unload agent...",
                                    R"(DMN bootout agent error 3 ["Boot-out failed: 3: No such process"])",
                                    "DMN remove agent and daemon launch files, exit daemon\n\n",
                                }));
    EXPECT_FALSE(world.exists(kJob));
    EXPECT_FALSE(world.exists(kProgram));
    EXPECT_FALSE(world.exists("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist"));
    EXPECT_FALSE(world.exists("/Library/PrivilegedHelperTools/com.tessaro.KelvaneHelper"));
    // exits holds each exit the helper asked for; exactly one, with status 0, is expected.
    EXPECT_EQ(world.exits, std::vector<int>{0});
}

}  // namespace
}  // namespace kelvane::daemon
