/*
 * Tests how the agent discovers drives at launch and as they arrive or leave. AgentWorld simulates
 * the hardware registry, with disks added by partition scheme, a set of refused disks, and a
 * dispatcher on a virtual clock. start builds the AppDelegate with the world's drive reader and a
 * hook that records each history row's "Drive BSD", then launches it on the main queue. Tests
 * drain or run the dispatcher, then check the drives table, the log, the history rows and that no
 * registry object is left retained.
 */
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "agent_test_world.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorld;

int count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

struct DiscoveryTest : ::testing::Test {
    AgentWorld world;
    std::vector<std::string> historyRows;
    std::unique_ptr<AppDelegate> app;

    // Shuts the dispatcher down before gtest destroys the fixture's members, including the app.
    void TearDown() override { world.dispatcher.shutdown(); }

    void start() {
        // The reader lambda and the history hook capture the fixture by reference, so they read
        // the world and the rows the fixture holds.
        app = std::make_unique<AppDelegate>(world.platform,
                                            [&](AppDelegate&) { return world.fakeInfoDrive(); });
        app->setLogSmartData([&](const Dictionary& r) { historyRows.push_back(stringAt(r, "Drive BSD")); });
        world.dispatcher.mainQueue()->async([&] { app->applicationDidFinishLaunching(); });
    }
};

TEST_F(DiscoveryTest, InitialDrivesOfTheFourSchemesEnterTheTable) {
    world.addDisk("disk0", "GUID_partition_scheme");
    // The expected table shows the four schemes: disk0's and disk2's empty one are kept, disk1 is
    // never read at all, and disk3 is read but refused.
    world.addDisk("disk1", "Apple_APFS");  // a synthesized container: never enumerated
    world.addDisk("disk2", "");
    world.addDisk("disk3", "FDisk_partition_scheme");
    world.refused.insert("disk3");
    start();
    world.dispatcher.drain();
    EXPECT_EQ(app->drivesDict().keys(), (std::vector<std::string>{"disk0", "disk2"}));
    EXPECT_EQ(world.reads.count("disk1"), 0u);
    EXPECT_EQ(world.registry.retainedObjectCount(), 0);
}

TEST_F(DiscoveryTest, ArrivalWaitsHalfASecondThenAddsAndRemovalRemoves) {
    world.addDisk("disk0", "GUID_partition_scheme");
    start();
    world.dispatcher.drain();
    // The log timer writes a row at launch; clearing it leaves only the rows the arrival adds.
    historyRows.clear();  // the log timer's first pass

    auto disk4 = world.addDisk("disk4", "GUID_partition_scheme", /*notify=*/true);
    auto before = world.dispatcher.elapsed();
    world.dispatcher.drain(1s);
    // The drain allows up to 1 s but returns when no work is left, so the gap measured is exactly
    // the 500 ms arrival delay.
    EXPECT_EQ(world.dispatcher.elapsed() - before, 500ms);
    EXPECT_EQ(count(world.messages(), "AGT willAddDrive  disk4"), 1);
    EXPECT_TRUE(app->drivesDict().record("disk4"));
    EXPECT_EQ(historyRows, std::vector<std::string>{"disk4"});

    world.registry.removeNode(disk4);
    world.dispatcher.drain(1s);
    EXPECT_FALSE(app->drivesDict().record("disk4"));
    EXPECT_TRUE(app->drivesDict().record("disk0"));
    EXPECT_EQ(world.registry.retainedObjectCount(), 0);
}

// A refused arrival still logs willAddDrive but adds no table entry and no history row.
TEST_F(DiscoveryTest, RefusedArrivalOnlyLogs) {
    start();
    world.dispatcher.drain();
    world.refused.insert("disk7");
    world.addDisk("disk7", "GUID_partition_scheme", true);
    world.dispatcher.drain(1s);
    EXPECT_EQ(count(world.messages(), "AGT willAddDrive  disk7"), 1);
    EXPECT_EQ(app->drivesDict().size(), 0u);
    EXPECT_TRUE(historyRows.empty());
}

TEST_F(DiscoveryTest, LogTimerRereadsEveryFiveMinutesAndWritesARowEachTime) {
    world.addDisk("disk0", "GUID_partition_scheme");
    start();
    world.dispatcher.runFor(901s);
    // Over 901 s the timer fires at launch and at 300, 600 and 900 s, giving four rows for disk0.
    EXPECT_EQ(historyRows, (std::vector<std::string>(4, "disk0")));
    EXPECT_EQ(count(world.messages(), "AGT data-log-timer start"), 1);
}

// Arrivals, removals, the log timer and table readers on other threads all touch the table at
// once; the ThreadSanitizer build of this test proves the table is safe.
TEST_F(DiscoveryTest, ConcurrentArrivalsRemovalsAndReadersRace) {
    world.addDisk("disk0", "GUID_partition_scheme");
    start();
    std::atomic<bool> done = false;
    std::thread reader([&] {
        while (!done) {
            // Takes a snapshot of the table and checks every value while the main thread changes
            // the table.
            auto snapshot = app ? app->drivesDict().snapshot() : Dictionary{};
            for (const auto& [k, v] : snapshot) ASSERT_TRUE(v.isDictionary());
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        auto id = world.addDisk("disk" + std::to_string(10 + i), "GUID_partition_scheme", true);
        // Odd indices are removed, so 10 of the 20 arrivals remain.
        if (i % 2) world.registry.removeNode(id);
    }
    world.dispatcher.runFor(601s);
    done = true;
    reader.join();
    EXPECT_EQ(app->drivesDict().size(), 11u);  // disk0 and the ten that stayed
}

}  // namespace
}  // namespace kelvane::agent
