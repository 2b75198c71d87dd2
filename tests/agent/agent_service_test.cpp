// The agent's service to the main application, through the simulated computer's in-process IPC:
// the operations, the connection log line, the newest client taking over the callbacks, and the
// drive table answered whole while discovery and the log timer change it.

#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "agent_test_world.h"
#include "ipc_test_client.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorld;
using testing::Client;

// The default world starts with checkSWupdate at 3 and a bundle with a name, identifier, version
// and build, so the operations and agentInfo have values to answer with.
struct AgentServiceTest : ::testing::Test {
    std::unique_ptr<AgentWorld> world =
        std::make_unique<AgentWorld>(nlohmann::json{{"checkSWupdate", 3}}, "14.2",
                                     nlohmann::json{{"CFBundleName", "Kelvane Agent"},
                                                    {"CFBundleIdentifier", "com.tessaro.Kelvane.Agent"},
                                                    {"CFBundleShortVersionString", "2.4"},
                                                    {"CFBundleVersion", "240"}});
    // Created only by start, so a test can replace the world or add disks before the agent
    // launches.
    std::unique_ptr<AppDelegate> app;

    void start(AppDelegate::MakeDriveReaders readers = nullptr) {
        // With no readers given, records come from the world's fake builder, which accepts every
        // disk that has not been refused.
        if (!readers) readers = [this](AppDelegate&) { return world->fakeInfoDrive(); };
        app = std::make_unique<AppDelegate>(world->platform, std::move(readers));
        // The launch runs as a task on the simulated main queue, and draining the dispatcher lets
        // it run before start returns.
        world->dispatcher.mainQueue()->async([this] { app->applicationDidFinishLaunching(); });
        world->dispatcher.drain();
    }
    // The dispatcher is shut down before the fixture's world and app are destroyed.
    void TearDown() override { world->dispatcher.shutdown(); }
    // A nullopt name stands for a caller that has no process name.
    std::unique_ptr<Client> connect(std::optional<std::string> name = "kelvane", int pid = 4242) {
        return std::make_unique<Client>(world->software.ipc, platform::sim::SimPeer{std::move(name), pid});
    }
};

TEST_F(AgentServiceTest, OperationsAnswerAsTheMainApplicationExpects) {
    start();
    auto client = connect();
    ASSERT_TRUE(client->connection);
    // An expected reply of nullopt means the operation sends no reply at all; an empty Array is
    // what an unknown operation answers.
    struct Case {
        std::string selector;
        Array arguments;
        std::optional<Array> reply;
    } cases[] = {
        {"version", {}, Array{Value("240")}},
        {"echo", {Value("abc")}, Array{Value("echo mssg: abc ")}},
        {"echo", {Value("")}, Array{Value("echo mssg:  ")}},
        {"ready", {}, Array{Value(true)}},
        {"exportAgentLogAsCSV", {}, std::nullopt},  // accepted, no reply
        {"setShouldUpload", {Value(true)}, std::nullopt},
        {"setShouldUpdate", {Value(false)}, std::nullopt},
        {"noSuchOperation", {}, Array{}},
    };
    // All cases run in order on one connection, so the setters' effects can be checked in the
    // defaults afterwards.
    for (const auto& c : cases) EXPECT_EQ(client->ask(c.selector, c.arguments), c.reply) << c.selector;

    auto& defaults = *world->platform.defaults;
    // The fixture set this to 3; after the operations it reads 0.
    EXPECT_EQ(defaults.integer("checkSWupdate"), 0);
    EXPECT_TRUE(defaults.boolean("shouldSendLogs"));
    EXPECT_FALSE(defaults.boolean("KelvaneShouldUpdateAutomatically"));
    auto messages = world->messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "AGT setShouldUpload: 1"), messages.end());
}

TEST_F(AgentServiceTest, AgentInfoIsFreshOnEveryCall) {
    start();
    auto client = connect();
    auto first = client->ask("agentInfo");
    auto second = client->ask("agentInfo");
    // Asserted because both replies are dereferenced below.
    ASSERT_TRUE(first && second);
    const auto& a = *first->at(0).dictionary();
    const auto& b = *second->at(0).dictionary();
    EXPECT_EQ(a.size(), 8u);
    // Different uuids show that the dictionary is built anew on each call rather than cached.
    EXPECT_NE(stringAt(a, "uuid"), stringAt(b, "uuid"));
    EXPECT_TRUE(
        std::regex_match(stringAt(a, "uuid"), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    EXPECT_TRUE(std::regex_match(stringAt(a, "tod"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    EXPECT_EQ(stringAt(a, "bid"), "com.tessaro.Kelvane.Agent");
    EXPECT_EQ(stringAt(a, "version"), "2.4");
    EXPECT_EQ(stringAt(a, "build"), "240");
    EXPECT_EQ(stringAt(a, "hash"), "-");  // the bundle has no build hash
    EXPECT_EQ(stringAt(a, "name"), "Kelvane Agent");
    EXPECT_EQ(find(a, "pid")->type(), Value::Type::I32);
    // versionInfo matches the most recent answer, so the app keeps the last dictionary it built.
    EXPECT_EQ(app->versionInfo(), b);
}

TEST_F(AgentServiceTest, MissingBundleValuesReadAsADashAndVersionAnswersNothing) {
    // The world is replaced before start, so the app sees empty defaults and a bundle that has
    // only a name.
    world = std::make_unique<AgentWorld>(nlohmann::json::object(), "14.2",
                                         nlohmann::json{{"CFBundleName", "Kelvane Agent"}});
    start();
    auto client = connect();
    // Without a build, version answers an empty array, while agentInfo shows a dash.
    EXPECT_EQ(client->ask("version"), Array{});
    auto info = client->ask("agentInfo");
    for (const char* key : {"bid", "version", "build", "hash"})
        EXPECT_EQ(stringAt(*info->at(0).dictionary(), key), "-") << key;
}

TEST_F(AgentServiceTest, EachConnectionIsLoggedWithTheCallersNameAndId) {
    start();
    auto named = connect("kelvane", 4242);
    auto unnamed = connect(std::nullopt, 77);
    auto messages = world->messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "AGT listener new connection kelvane(4242)"),
              messages.end());
    // A caller without a name is logged as "(null)" before its process id.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "AGT listener new connection (null)(77)"),
              messages.end());
}

TEST_F(AgentServiceTest, TheNewestClientTakesOverTheCallbacksWhileTheFirstIsStillServed) {
    // disk0 exists before the launch, so it is part of the first enumeration rather than an
    // arrival.
    world->addDisk("disk0", "GUID_partition_scheme");
    auto first = std::unique_ptr<Client>();
    start();
    first = connect("first", 1);
    auto second = connect("second", 2);

    // With notify set, disk4 arrives as a discovery event after both clients have connected.
    world->addDisk("disk4", "GUID_partition_scheme", /*notify=*/true);
    world->dispatcher.drain(1s);
    // The arrival's callback goes only to the newest client.
    EXPECT_EQ(second->callbackNames(), std::vector<std::string>{"currentDrives"});
    EXPECT_TRUE(first->callbackNames().empty());
    {
        // The client's callbacks are read under its own mutex.
        std::lock_guard lock(second->mutex);
        EXPECT_EQ(second->callbacks[0].second, Array{Value(app->drivesDict().snapshot())});
    }
    auto table = first->ask("drives");
    ASSERT_TRUE(table);
    // The first client still gets answers to its requests: the table holds disk0 and disk4.
    EXPECT_EQ(table->at(0).dictionary()->size(), 2u);

    // A callback raised directly on the app also goes to the newest client.
    app->checkForUpdate_dialog(true);
    EXPECT_EQ(second->callbackNames(), (std::vector<std::string>{"currentDrives", "checkForUpdate_dialog"}));
}

TEST_F(AgentServiceTest, TheFirstEnumerationIsSentWhenItFinishes) {
    world->addDisk("disk0", "GUID_partition_scheme");
    std::unique_ptr<Client> client;
    // The client connects while the enumeration reads the first drive.
    start([&](AppDelegate&) -> AppDelegate::InfoDrive {
        return [&](const std::string& bsd) -> std::optional<Dictionary> {
            if (!client) client = connect();
            return Dictionary{{"Drive BSD", Value(bsd)}};
        };
    });
    ASSERT_TRUE(client);
    // The client that joined mid-enumeration still gets exactly one currentDrives callback, sent
    // when the enumeration finishes.
    ASSERT_EQ(client->callbackNames(), std::vector<std::string>{"currentDrives"});
    // The record is the reader's own one-key dictionary.
    EXPECT_EQ(client->callbacks[0].second[0].dictionary()->size(), 1u);
}

// Records whose two halves tell whether a reader saw one whole record: each read of a drive
// stamps both members with the same new number.
AppDelegate::MakeDriveReaders stampedRecords(std::atomic<int>& reads) {
    return [&reads](AppDelegate&) -> AppDelegate::InfoDrive {
        return [&reads](const std::string& bsd) -> std::optional<Dictionary> {
            // The atomic increment gives each read its own number, and both fields carry it; a
            // table that mixes two reads would show unequal halves.
            int stamp = ++reads;
            return Dictionary{{"Drive BSD", Value(bsd)},
                              {"first", Value(static_cast<std::int32_t>(stamp))},
                              {"second", Value(static_cast<std::int32_t>(stamp))}};
        };
    };
}

TEST_F(AgentServiceTest, DrivesRaceTheLogTimerAndArrivalsAndAlwaysSeeWholeRecords) {
    world->addDisk("disk0", "GUID_partition_scheme");
    std::atomic<int> reads{0};
    start(stampedRecords(reads));
    std::atomic<bool> done{false};
    std::atomic<int> answers{0}, torn{0};
    std::vector<std::thread> clients;
    // Two client threads keep asking for the table until done is set, each on its own connection.
    for (int i = 0; i < 2; ++i)
        clients.emplace_back([&, i] {
            auto client = connect("client", i);
            while (!done) {
                auto reply = client->ask("drives");
                // A record is torn if its halves differ or if its "Drive BSD" does not match the
                // key it is filed under.
                for (const auto& [bsd, record] : *reply->at(0).dictionary())
                    if (*record.find("first") != *record.find("second") ||
                        record.find("Drive BSD")->stringOr() != bsd)
                        ++torn;
                ++answers;
            }
        });
    // Arrivals and removals on the main thread, the log timer on the drive queue, for an hour
    // of virtual time.
    // Each round lets the clients ask at least once more, so requests really meet every phase.
    auto letClientsAsk = [&] {
        // Spins until the clients have answered at least twice more, so each phase of a round
        // meets real requests.
        for (int before = answers; answers < before + 2;) std::this_thread::yield();
    };
    // Twelve rounds of 150 s plus 150 s make 3600 s of virtual time, and 3600 ÷ 300 gives twelve
    // timer reads.
    for (int round = 0; round < 12; ++round) {
        letClientsAsk();
        // notify makes the disk an arrival that the agent reads, adding one read per round.
        auto disk = world->addDisk("disk" + std::to_string(round + 1), "GUID_partition_scheme", true);
        world->dispatcher.runFor(150s);
        // The disk leaves halfway through the round, so the next requests meet a removal as well.
        world->registry.removeNode(disk);
        world->dispatcher.runFor(150s);
    }
    done = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(answers, 0);
    EXPECT_GE(reads, 12 + 12);  // every arrival, and the timer every five minutes
}

}  // namespace
}  // namespace kelvane::agent
