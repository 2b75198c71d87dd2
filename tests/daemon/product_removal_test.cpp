// Removing the product for a user: which names the search takes, what stays, links that are
// removed as links, paths that cannot be removed, and the agent and helper removed in any case.

#include <gtest/gtest.h>

#include "helper_test_world.h"

namespace kelvane::daemon {
namespace {

using testing::HelperWorld;

// Ada (uid 501) has every path written before removal. Product names match in any letter case, and
// so do the bundle identifiers and "kelv_". Unrelated files, entries nested below a search
// folder's own entries, and another user's home are kept.
TEST(ProductRemoval, TakesTheProductsNamesInAnyCaseAndLeavesEverythingElse) {
    HelperWorld world;
    struct Case {
        std::string path;
        bool removed;
    } cases[] = {
        {"/Applications/Kelvane.app/Contents/Info.plist", true},
        {"/Library/Application Support/Kelvane/state", true},
        {"/Users/ada/Library/Logs/KELVANE Agent.log", true},
        {"/Library/Logs/kelv_daemon.log", true},
        {"/Library/Logs/system.log", false},
        {"/Library/Logs/DiagnosticReports/Kelvane Agent_2024.crash", true},
        {"/Users/ada/Library/Caches/com.tessaro.Kelvane.Agent/Cache.db", true},
        {"/Users/ada/Library/Preferences/com.tessaro.Kelvane.plist", true},
        {"/Users/ada/Library/Preferences/com.other.app.plist", false},
        {"/Users/ada/Library/Caches/Deeper/kelvane-inside", false},  // only a folder's own entries
        {"/private/var/folders/x1/abc/C/com.tessaro.Kelvane.Agent/cache", true},
        {"/private/var/folders/x1/abc/T/kelvane-but-not-the-bundle", false},
        {"/Users/Shared/Tessaro/Kelvane/Logs/kelvane.log", true},
        {"/Users/Shared/Tessaro/OtherProduct/file", false},
        {"/Users/bob/Library/Logs/kelvane.log", false},  // another user's home
    };
    for (const auto& c : cases) world.write(c.path);

    world.service->removeApp_uid(501);

    for (const auto& c : cases) EXPECT_EQ(world.exists(c.path), !c.removed) << c.path;
    // The folders that held matches stay; only the matching entries inside them go.
    EXPECT_TRUE(world.exists("/Users/Shared/Tessaro"));
    EXPECT_TRUE(world.exists("/private/var/folders/x1/abc/C"));
    const auto messages = world.messages();
    ASSERT_GE(messages.size(), 2u);
    // The first message gives the uid and the home found for it.
    EXPECT_EQ(messages[0], "DMN removeApp_uid: 501 /Users/ada");
    // Each match is listed once, at the level where it was found. Whole folders are listed as one
    // entry, and the Application Support one is logged with a trailing slash.
    EXPECT_EQ(messages[1],
              "DMN kelvane files to be removed: [\"/Applications/Kelvane.app\","
              "\"/Library/Application Support/Kelvane/\","
              "\"/private/var/folders/x1/abc/C/com.tessaro.Kelvane.Agent\","
              "\"/Library/Logs/DiagnosticReports/Kelvane Agent_2024.crash\","
              "\"/Library/Logs/kelv_daemon.log\","
              "\"/Users/ada/Library/Caches/com.tessaro.Kelvane.Agent\","
              "\"/Users/ada/Library/Preferences/com.tessaro.Kelvane.plist\","
              "\"/Users/ada/Library/Logs/KELVANE Agent.log\","
              "\"/Users/Shared/Tessaro/Kelvane\"]");
    // Unloading the agent comes after the file list. A single exit status of 0 is recorded.
    EXPECT_EQ(messages[2], "DMN unload agent...");
    EXPECT_EQ(world.exits, std::vector<int>{0});
}

// A link named like the product is deleted as a link. A search folder that is a link is not
// followed, so the matching folder it points at stays.
TEST(ProductRemoval, ALinkIsRemovedAsALinkAndWhatItPointsAtStays) {
    HelperWorld world;
    world.write("/Applications/Kelvane.app/Contents/Info.plist");
    const auto outside = world.root.parent_path() / ("kelvane-helper-outside-" + std::to_string(::getpid()));
    std::filesystem::create_directories(outside / "kelvane-config");
    std::ofstream(outside / "kelvane-config" / "keep") << "x";
    std::filesystem::create_directories(world.at("/Users/ada/Library/Caches"));
    std::filesystem::create_directories(world.at("/Users/ada/Library/Logs"));
    // A link to a folder, and a search folder that is itself a link.
    std::filesystem::create_directory_symlink(outside, world.at("/Users/ada/Library/Caches/kelvane-x"));
    // Following this link would reach "kelvane-config" outside the sandbox and delete it.
    std::filesystem::create_directory_symlink(outside, world.at("/Users/ada/Library/Logs/DiagnosticReports"));

    world.service->removeApp_uid(501);

    // symlink_status looks at the link itself, because exists on the path alone would follow the
    // link.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(world.at("/Users/ada/Library/Caches/kelvane-x"))));
    EXPECT_TRUE(std::filesystem::exists(outside / "kelvane-config" / "keep"));
    // Neither link is reported as a failure.
    EXPECT_EQ(world.service->filesNotRemoved(), std::vector<std::string>{});
    std::filesystem::remove_all(outside);
}

// The fixture's workspace lists the application but its folder is absent, so that path fails and
// is reported. The helper's plist is still deleted and the helper exits with 0.
TEST(ProductRemoval, APathThatCannotBeRemovedIsReportedAndTheAgentAndHelperStillGo) {
    HelperWorld world;  // the workspace knows the application, but its folder has gone
    world.write("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist");
    world.service->removeApp_uid(501);
    EXPECT_EQ(world.service->filesNotRemoved(), std::vector<std::string>{"/Applications/Kelvane.app"});
    const auto messages = world.messages();
    ASSERT_GE(messages.size(), 3u);
    // The failure is logged third, before the agent is unloaded.
    EXPECT_EQ(messages[2], R"(DMN unable to remove these files: ["/Applications/Kelvane.app"])");
    EXPECT_EQ(messages[3], "DMN unload agent...");
    EXPECT_FALSE(world.exists("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist"));
    EXPECT_EQ(world.exits, std::vector<int>{0});
}

// Uid 777 has no account, so its home is logged as "-" and only shared folders such as
// /Library/Logs are searched. Ada's log stays.
TEST(ProductRemoval, AnAccountWithoutAHomeSearchesOnlyTheSharedFolders) {
    HelperWorld world;
    world.write("/Library/Logs/kelvane.log");
    world.write("/Users/ada/Library/Logs/kelvane.log");
    world.service->removeApp_uid(777);
    EXPECT_EQ(world.messages()[0], "DMN removeApp_uid: 777 -");
    EXPECT_FALSE(world.exists("/Library/Logs/kelvane.log"));
    EXPECT_TRUE(world.exists("/Users/ada/Library/Logs/kelvane.log"));
}

}  // namespace
}  // namespace kelvane::daemon
