/*
 * Checks the file the agent writes for the widget from its drive table, and the reload it then
 * asks of the widget center for the widget kind. Each test builds an AgentWorld with a fake
 * dispatcher and an AppDelegate over it, fills the table directly or through simulated disk
 * arrivals and removals, and reads the file back with nlohmann::json. The cases cover how value
 * kinds map to JSON types, which events write and which do not, a write blocked by the file
 * system, a number JSON cannot hold, an older system, and two writers racing while a reader polls.
 */
#include <atomic>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_test_world.h"
#include "file_text.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorld;

using kelvane::testing::fileText;

// Mixes bool, u64, double, array and a nested dictionary holding a u8 so the export's JSON type
// for each can be checked; with no `life` the "Drive LifeRemaining" key is left out entirely
// rather than stored empty.
Dictionary recordOf(const std::string& bsd, std::optional<std::int64_t> life) {
    Dictionary record{
        {"Drive BSD", Value(bsd)},
        {"Drive Model", Value("APPLE SSD AP0512Q")},
        {"Drive Internal", Value(true)},
        {"Drive Capacity", Value::u64(500277790720)},
        {"Drive Temperature", Value(36.5)},
        {"Drive Volumes", Value(Array{Value(Dictionary{{"Volume Name", Value("Macintosh HD")}})})},
        {"vsaDict", Value(Dictionary{{"5", Value(Dictionary{{"value", Value::u8(100)}})}})}};
    if (life) record["Drive LifeRemaining"] = Value(*life);
    return record;
}

// The constructor takes the system version so a derived fixture can pick an older one; `world` is
// declared before `app`, so it is built first and `app` can use `world.platform`.
struct WidgetExportTest : ::testing::Test {
    explicit WidgetExportTest(const std::string& osVersion = "14.2")
        : world(nlohmann::json::object(), osVersion) {}
    AgentWorld world;
    // `[&]` captures the fixture, so the callback reads `world` each time it is called.
    std::unique_ptr<AppDelegate> app =
        std::make_unique<AppDelegate>(world.platform, [&](AppDelegate&) { return world.fakeInfoDrive(); });

    // gtest calls TearDown before the members are destroyed, so the dispatcher is stopped while
    // `app` and `world` still exist.
    void TearDown() override { world.dispatcher.shutdown(); }
    std::filesystem::path file() const { return world.software.paths.widgetDataFile(); }
    // Parses the whole file each call; nlohmann::json::parse throws if the text is not JSON.
    nlohmann::json written() const { return nlohmann::json::parse(fileText(file())); }
    size_t reloads() const { return world.software.widgetCenter.reloads().size(); }
    std::vector<std::string> systemLog() const { return world.software.systemLog.messages(); }
    void launch() {
        // Only posts the launch onto the main queue; nothing runs until the test calls runFor or
        // drain on the dispatcher.
        world.dispatcher.mainQueue()->async([&] { app->applicationDidFinishLaunching(); });
    }
};

// disk4 has no life, so its JSON object must lack the key; the capacity must stay unsigned and the
// temperature a float, and one successful write means one reload and nothing logged.
TEST_F(WidgetExportTest, FileHoldsEveryDriveWithItsJsonTypesAndReloadsTheWidgetKind) {
    app->drivesDict().store("disk0", recordOf("disk0", 87));
    app->drivesDict().store("disk4", recordOf("disk4", std::nullopt));
    app->saveDrivesAsJSON();

    EXPECT_EQ(file(),
              world.root / "Users/Shared/Library/Group Containers/QX7T4D8821.com.tessaro.Kelvane/data.json");
    const auto text = fileText(file());
    EXPECT_NE(text.find("\n    \"Drive BSD\": \"disk0\",\n"), std::string::npos) << "one member a line";
    const auto json = nlohmann::json::parse(text);
    ASSERT_EQ(json.size(), 2u);
    const auto& disk0 = json.at("disk0");
    EXPECT_EQ(disk0.at("Drive LifeRemaining"), 87);
    EXPECT_TRUE(disk0.at("Drive Internal").is_boolean());
    EXPECT_TRUE(disk0.at("Drive Capacity").is_number_unsigned());
    EXPECT_EQ(disk0.at("Drive Capacity"), 500277790720u);
    EXPECT_TRUE(disk0.at("Drive Temperature").is_number_float());
    EXPECT_TRUE(disk0.at("Drive Volumes").is_array());
    EXPECT_EQ(disk0.at("vsaDict").at("5").at("value"), 100);
    EXPECT_FALSE(json.at("disk4").contains("Drive LifeRemaining"));
    EXPECT_EQ(world.software.widgetCenter.reloads(), std::vector<std::string>{"KelvaneWidget"});
    EXPECT_TRUE(systemLog().empty());
}

// After launch and 601 seconds only one write and one reload are expected, so the log timer passes
// add none; of the two arrivals only disk4 yields a record, and the reload count going 1 to 2
// shows the refused disk6 caused no write.
TEST_F(WidgetExportTest, WrittenAfterEnumerationArrivalAndRemovalButNotByTheLogTimer) {
    world.addDisk("disk0", "GUID_partition_scheme");
    launch();
    world.dispatcher.runFor(601s);  // enumeration, then three log timer passes
    EXPECT_EQ(written().size(), 1u);
    EXPECT_EQ(reloads(), 1u);

    world.refused.insert("disk6");
    world.addDisk("disk6", "GUID_partition_scheme", /*notify=*/true);  // yields no record
    auto disk4 = world.addDisk("disk4", "GUID_partition_scheme", /*notify=*/true);
    world.dispatcher.drain(2s);
    EXPECT_EQ(written().size(), 2u);
    EXPECT_EQ(reloads(), 2u);

    world.registry.removeNode(disk4);
    world.dispatcher.drain(1s);
    // What remains after the removal is the one drive as the simulated world describes it, with an
    // empty attribute dictionary.
    EXPECT_EQ(written(), nlohmann::json::parse(R"({"disk0": {"Drive BSD": "disk0", "vsaDict": {}}})"));
    EXPECT_EQ(reloads(), 3u);
}

TEST_F(WidgetExportTest, RemovingTheLastDriveWritesAnEmptyObjectAndReloads) {
    auto disk0 = world.addDisk("disk0", "GUID_partition_scheme");
    launch();
    world.dispatcher.drain(1s);
    world.registry.removeNode(disk0);
    world.dispatcher.drain(1s);
    // With no drives left the table is written as the empty object, and that write still counts as
    // a reload.
    EXPECT_EQ(fileText(file()), "{}");
    EXPECT_EQ(reloads(), 2u);
}

// Root may write anywhere, so the folder is made unwritable by putting something else in the way.
TEST_F(WidgetExportTest, AFailedWriteRequestsNoReloadAndGoesToTheSystemLog) {
    // Each case blocks the write in its own way through `block`, given the path the widget file
    // would take.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& file)> block;
    };
    const Case cases[] = {
        {"the file's name is taken by a folder",
         [](const auto& f) { std::filesystem::create_directories(f / "inside"); }},
        {"the container's place is taken by a file",
         [](const auto& f) {
             // Creating the grandparent and then writing a plain file at the parent path leaves no
             // way to make the container folder.
             std::filesystem::create_directories(f.parent_path().parent_path());
             std::ofstream(f.parent_path()) << "not a folder";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the root each round keeps the previous case's obstacle out of the next one.
        std::filesystem::remove_all(world.root);
        c.block(file());
        app->drivesDict().store("disk0", recordOf("disk0", 50));
        const auto before = reloads();
        const auto logged = systemLog().size();
        app->saveDrivesAsJSON();
        EXPECT_EQ(reloads(), before);
        ASSERT_EQ(systemLog().size(), logged + 1);
        // rfind at position 0 returning 0 means the message begins with this prefix; the system's
        // reason after the final ": " is not checked.
        EXPECT_EQ(
            systemLog().back().rfind("saveDrivesAsJSON: error: cannot write " + file().string() + ": ", 0),
            0u)
            << systemLog().back();
    }
}

// One NaN anywhere makes the whole table unwritable, so the file becomes "{}" instead of a partial
// table, and the log names the JSON pointer of the bad number.
TEST_F(WidgetExportTest, ATableJsonCannotCarryBecomesAnEmptyObjectThatStillReloads) {
    auto record = recordOf("disk0", 50);
    record["Drive Temperature"] = Value(std::numeric_limits<double>::quiet_NaN());
    app->drivesDict().store("disk0", record);
    app->saveDrivesAsJSON();
    EXPECT_EQ(fileText(file()), "{}");
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(systemLog(), std::vector<std::string>{
                               "saveDrivesAsJSON: error: number at /disk0/Drive Temperature is not finite"});
}

struct WidgetExportOnOlderSystemsTest : WidgetExportTest {
    // Same fixture, built with system version "10.15.7" in place of the default "14.2".
    WidgetExportOnOlderSystemsTest() : WidgetExportTest("10.15.7") {}
};

TEST_F(WidgetExportOnOlderSystemsTest, SystemsBeforeWidgetsGetNoFileAndNoReload) {
    app->drivesDict().store("disk0", recordOf("disk0", 50));
    app->saveDrivesAsJSON();
    // Not only no reload: the file is never created.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(reloads(), 0u);
}

// The drive queue and the main thread write at once while the widget reads: every read sees a
// whole file, and the last write carries the newest table.
TEST_F(WidgetExportTest, RacingWritersNeverLetAReaderSeeAHalfFile) {
    // The first write before the threads start gives the reader a file to open from its first
    // pass.
    app->saveDrivesAsJSON();
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::thread reader([&] {
        while (!done) {
            const auto text = fileText(file());
            // accept only checks that the text parses, so a truncated or interleaved file fails
            // here.
            ASSERT_TRUE(nlohmann::json::accept(text)) << text;
            ++reads;
        }
    });
    // i % 7 gives seven keys per prefix, each rewritten repeatedly, so the final table has 7
    // drives from each writer: 14 in all.
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            app->drivesDict().store(prefix + std::to_string(i % 7), recordOf(prefix, i));
            app->saveDrivesAsJSON();
        }
    };
    std::thread first(writer, "disk1"), second(writer, "disk2");
    first.join();
    second.join();
    while (reads < 10) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(written().size(), 14u);
    // One reload for the write at the start plus one for each of the 2 × 100 writes: 201.
    EXPECT_EQ(reloads(), 201u);
}

}  // namespace
}  // namespace kelvane::agent
