// The agent program on a private session bus, seen from outside as the main application, busctl
// and a hostile caller see it: the simulated computer's drives, the real bus.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "foundation/value_json.h"
#include "machine_fixture.h"
#include "platform/archive/zip_archiver.h"
#include "platform/dbus/bus_connection.h"
#include "private_bus.h"

namespace kelvane {

// GoogleTest calls this to print a Value in failure messages. The typed JSON is cut to 2000
// characters so that large drive tables keep messages readable.
void PrintTo(const Value& value, std::ostream* out) {
    *out << toTypedJson(value).dump().substr(0, 2000);
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::dbus::BusAddress;
using platform::dbus::BusCall;
using platform::dbus::BusConnection;
using platform::dbus::BusReply;
using platform::dbus::BusResult;
using testing::ChildProcess;

// The paths come from compile definitions, so the tests run the binaries and fixtures of the same
// build.
const std::string kAgent = KELVANE_AGENT_BINARY;
const std::string kKelvane = KELVANE_CLIENT_BINARY;
const fs::path kMachines = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines";
const BusAddress kAgentObject{"com.tessaro.Kelvane.Agent", "/com/tessaro/Kelvane/Agent",
                              "com.tessaro.Kelvane.Agent1"};

// A main application: connected to the bus, exporting the object the agent calls back.
struct App {
    // Each App has its own connection, so the agent sees it as a separate client.
    std::unique_ptr<BusConnection> bus;
    std::mutex mutex;
    std::condition_variable changed;
    // This holds the first argument of each CurrentDrives call in arrival order, guarded by mutex
    // and signalled through changed.
    std::vector<Value> currentDrives;

    explicit App(const std::string& address) : bus(BusConnection::atAddress(address)) {
        // The handler stores the table under the lock, wakes waiters after releasing it, and
        // answers with an empty reply so the agent's call completes.
        auto record = [this](BusCall call, BusReply reply) {
            {
                std::lock_guard lock(mutex);
                currentDrives.push_back(call.arguments.at(0));
            }
            changed.notify_all();
            reply.answer({});
        };
        bus->exportObject(
            "/com/tessaro/Kelvane/App",
            {{"com.tessaro.Kelvane.App1",
              {{"CurrentDrives", "a{sv}", {}, "", {}, record},
               {"CheckForUpdateDialog", "b", {}, "", {}, [](BusCall, BusReply r) { r.answer({}); }}},
              {}}});
    }
    // Synchronous call to the agent with a 10 s limit; an error comes back in the result instead
    // of being thrown.
    BusResult call(const std::string& method, Array arguments = {}) {
        return bus->callAndWait(kAgentObject, method, std::move(arguments), 10s);
    }
    // This returns the count reached, which may be below count if the limit expires. With count 0
    // and 0 s it returns at once, so the tests use it to take a snapshot of how many tables have
    // arrived.
    size_t waitForCurrentDrives(size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return currentDrives.size() >= count; });
        return currentDrives.size();
    }
};

struct AgentBusTest : ::testing::Test {
    testing::PrivateBus bus;
    // The process id and the test name keep parallel runs and individual tests from sharing a
    // root.
    fs::path root =
        fs::temp_directory_path() / ("kelvane-bus-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The dump files sit beside the root, not in it, so they are named from its string and removed
    // separately.
    fs::path table = root.string() + "-table.json";
    fs::path defaults = root.string() + "-defaults.json";
    std::unique_ptr<ChildProcess> agent;

    void TearDown() override {
        // The agent is released before its root and dump files are removed.
        agent.reset();
        fs::remove_all(root);
        fs::remove(table);
        fs::remove(defaults);
    }

    // Starts the agent and returns once it has announced itself on the bus; `environment`
    // ("NAME=value") is added to the bus's.
    void startAgent(const fs::path& machine, const std::vector<std::string>& environment = {}) {
        auto agentEnvironment = bus.environment();
        agentEnvironment.insert(agentEnvironment.end(), environment.begin(), environment.end());
        // A separate connection subscribes to AgentReady before the agent starts, so a signal sent
        // early in start-up cannot be missed.
        auto watcher = BusConnection::atAddress(bus.address());
        std::promise<void> ready;
        watcher->subscribe({"", "/com/tessaro/Kelvane/Agent", "com.tessaro.Kelvane.Agent1"}, "AgentReady",
                           [&](BusCall) { ready.set_value(); });
        agent = std::make_unique<ChildProcess>(
            std::vector<std::string>{kAgent, "--desktop", "dbus", "--root", root.string(), "--machine",
                                     machine.string(), "--dump-typed", "--dump-table", table.string(),
                                     "--dump-defaults", defaults.string()},
            agentEnvironment);
        // ASSERT here returns from startAgent only. The agent's standard error is attached to
        // explain a start that timed out after 20 s.
        ASSERT_EQ(ready.get_future().wait_for(20s), std::future_status::ready) << agent->standardError();
    }
    // Waits until the first enumeration has filled the table.
    void waitForEnumeration() {
        // The loop polls the agent's log every 25 ms, at most 400 times, which gives about 10 s.
        for (int i = 0; i < 400 && eventLog().find("AGT enumerate drives done") == std::string::npos; ++i)
            std::this_thread::sleep_for(25ms);
        ASSERT_NE(eventLog().find("AGT enumerate drives done"), std::string::npos);
    }
    // Ends the agent and reads what it left: the drive table and its defaults, typed.
    std::pair<Value, Value> stopAgent() {
        // A non-zero exit is reported but does not stop the read. Both files are written by the
        // agent in typed JSON and read back into Values with their types.
        EXPECT_EQ(agent->stop(), 0) << agent->standardError();
        auto read = [](const fs::path& file) {
            return fromTypedJson(nlohmann::json::parse(std::ifstream(file)));
        };
        return {read(table), read(defaults)};
    }
    testing::ProgramResult busctl(std::vector<std::string> arguments) {
        // busctl runs in the private bus's environment, addressed at the agent's destination, path
        // and interface, with the method and its signature and arguments appended.
        std::vector<std::string> argv{"/usr/bin/busctl",        "--user",          "call",
                                      kAgentObject.destination, kAgentObject.path, kAgentObject.interface};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testing::runToEnd(argv, bus.environment(), 20s);
    }
    testing::ProgramResult kelvane(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kKelvane);
        return testing::runToEnd(arguments, bus.environment(), 20s);
    }
    std::string eventLog() const {
        // A missing log reads as an empty string, so the find checks simply fail.
        std::ifstream in(root / "Users/Shared/Tessaro/Kelvane/Logs/kelvane.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(AgentBusTest, ServesTheMainApplicationAndBusctl) {
    // The fixture starts with checkSWupdate set to 2; the dumped defaults expected at the end hold
    // 0.
    auto machine =
        testing::writeChangedMachine(kMachines / "default.json", "bus-default",
                                     [](nlohmann::json& m) { m["defaults"]["checkSWupdate"] = 2; });
    startAgent(machine);
    waitForEnumeration();

    auto echo = busctl({"Echo", "s", "abc"});
    EXPECT_EQ(echo.standardOutput, "s \"echo mssg: abc \"\n") << echo.standardError;
    EXPECT_EQ(busctl({"Ready"}).standardOutput, "b true\n");

    App app(bus.address());
    // Two calls must give different uuids, so a fresh one is expected on each AgentInfo reply.
    auto first = app.call("AgentInfo"), second = app.call("AgentInfo");
    ASSERT_TRUE(first.ok() && second.ok()) << first.errorMessage;
    EXPECT_NE(stringAt(*first.values[0].dictionary(), "uuid"),
              stringAt(*second.values[0].dictionary(), "uuid"));
    EXPECT_EQ(first.values[0].dictionary()->size(), 8u);
    auto drives = app.call("Drives");
    ASSERT_TRUE(drives.ok()) << drives.errorMessage;

    auto [dumpedTable, dumpedDefaults] = stopAgent();
    // The table received over the bus must equal the one the agent dumped, including the integer
    // widths.
    EXPECT_EQ(drives.values.at(0), dumpedTable);  // type for type: a u16 stays a u16
    EXPECT_GE(dumpedTable.dictionary()->size(), 2u);
    EXPECT_EQ(dumpedDefaults.find("checkSWupdate")->toInt64(-1), 0);
    // The log line shows that the busctl connection was recognised by its program name.
    EXPECT_NE(eventLog().find("AGT listener new connection busctl("), std::string::npos);
    fs::remove(machine);
}

TEST_F(AgentBusTest, TheNewestClientTakesOverCurrentDrivesWhileTheFirstIsStillServed) {
    // A USB stick arrives three seconds after the start.
    auto machine = testing::writeChangedMachine(kMachines / "arrivals.json", "bus-arrivals",
                                                [](nlohmann::json& m) { m["events"][0]["at"] = 3; });
    startAgent(machine);
    // Both clients call once before the arrival, and the second is created and calls last.
    App first(bus.address()), second(bus.address());
    ASSERT_TRUE(first.call("Version").ok());
    ASSERT_TRUE(second.call("Version").ok());
    waitForEnumeration();
    const auto before = first.call("Drives").values.at(0).dictionary()->size();
    // The end of the first enumeration may have reached the second client already.
    std::this_thread::sleep_for(100ms);
    // These are snapshots of how many tables each client already has, so the checks below count
    // only the arrival.
    const size_t firstHad = first.waitForCurrentDrives(0, 0s), secondHad = second.waitForCurrentDrives(0, 0s);

    // Only the newest client must receive the arrival's table, which has exactly one more drive
    // than before.
    ASSERT_EQ(second.waitForCurrentDrives(secondHad + 1, 20s), secondHad + 1);
    EXPECT_EQ(second.currentDrives.back().dictionary()->size(), before + 1);
    // The first client receives nothing new but is still answered when it asks for Drives, and it
    // gets the same table.
    EXPECT_EQ(first.waitForCurrentDrives(0, 0s), firstHad);
    auto stillServed = first.call("Drives");
    ASSERT_TRUE(stillServed.ok());
    EXPECT_EQ(stillServed.values.at(0), second.currentDrives.back());
    fs::remove(machine);
}

TEST_F(AgentBusTest, AHostileCallerGetsErrorsOrAnswersAndTheAgentKeepsServing) {
    startAgent(kMachines / "default.json");
    waitForEnumeration();
    App caller(bus.address());
    const auto table = caller.call("Drives").values.at(0);

    // A wrong signature (u instead of s, or two strings) makes busctl exit non-zero.
    EXPECT_NE(busctl({"Echo", "u", "5"}).exitStatus, 0);
    EXPECT_NE(busctl({"Echo", "ss", "a", "b"}).exitStatus, 0);
    EXPECT_EQ(caller.call("NoSuchMethod").errorName, "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(caller.call("SetShouldUpdate", {Value("yes")}).errorName,
              "org.freedesktop.DBus.Error.InvalidArgs");

    // A 10 MiB argument comes back with 12 more characters, the "echo mssg: " prefix of 11 plus a
    // trailing space, as the earlier Echo reply shows.
    const std::string huge(10 * 1024 * 1024, 'x');
    auto echoed = caller.bus->callAndWait(kAgentObject, "Echo", {Value(huge)}, 60s);
    ASSERT_TRUE(echoed.ok()) << echoed.errorMessage;
    EXPECT_EQ(echoed.values.at(0).stringOr().size(), huge.size() + 12);

    std::atomic<int> answered{0}, failed{0};
    std::promise<void> allDone;
    const int burst = 1000;
    // Even indices call Drives and odd ones call Version, all asynchronously. The promise is set
    // once answered plus failed reaches 1000, and every call must be answered.
    for (int i = 0; i < burst; ++i)
        caller.bus->call(kAgentObject, i % 2 ? "Version" : "Drives", {}, 30s, [&](BusResult result) {
            (result.ok() ? answered : failed)++;
            if (answered + failed == burst) allDone.set_value();
        });
    ASSERT_EQ(allDone.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered, burst);

    // After all this traffic the table is unchanged, both over the bus and in the dump.
    EXPECT_EQ(caller.call("Drives").values.at(0), table);
    auto [dumpedTable, dumpedDefaults] = stopAgent();
    EXPECT_EQ(dumpedTable, table);
}

TEST_F(AgentBusTest, KelvaneShowsWhatTheAgentHoldsAndPassesTheUsersChoices) {
    startAgent(kMachines / "default.json");
    waitForEnumeration();
    EXPECT_EQ(kelvane({"echo", "abc"}).standardOutput, "echo mssg: abc \n");
    auto drives = kelvane({"drives", "--json"});
    ASSERT_EQ(drives.exitStatus, 0) << drives.standardError;
    auto table = kelvane({"drives"});
    EXPECT_NE(table.standardOutput.find("disk0  APPLE SSD AP0512Q"), std::string::npos)
        << table.standardOutput;
    // Each info call is a new client run, and the uuids of two runs must differ.
    auto uuidOf = [&] {
        return nlohmann::json::parse(kelvane({"info", "--json"}).standardOutput).value("uuid", "");
    };
    EXPECT_NE(uuidOf(), uuidOf());
    EXPECT_EQ(kelvane({"ready"}).standardOutput, "true\n");
    // Turning upload on must reach the agent, which the dumped defaults show as shouldSendLogs
    // true.
    EXPECT_EQ(kelvane({"set", "upload", "on"}).exitStatus, 0);
    // The chart is drawn by a program of its own, which the client runs.
    const auto chart = root / "chart.svg";
    // The history folder under the simulated root is passed explicitly. The chart must exist and
    // be non-empty.
    auto drawn = kelvane({"history", "disk0", "--svg", chart.string(), "--history-folder",
                          (root / "Users/Shared/Tessaro/Kelvane Agent/SMARTlog").string()});
    EXPECT_EQ(drawn.exitStatus, 0) << drawn.standardError;
    EXPECT_EQ(drawn.standardOutput, "Chart written to " + chart.string() + "\n");
    EXPECT_TRUE(fs::file_size(chart) > 0);

    auto [dumpedTable, dumpedDefaults] = stopAgent();
    // The JSON the client printed must equal the agent's dumped table, compared as typed Values.
    EXPECT_EQ(fromTypedJson(nlohmann::json::parse(drives.standardOutput)), dumpedTable);
    EXPECT_EQ(dumpedDefaults.find("checkSWupdate")->toInt64(-1), 0);
    EXPECT_EQ(*dumpedDefaults.find("shouldSendLogs"), Value(true));
}

TEST_F(AgentBusTest, KelvaneUpdateCheckOpensTheMainApplicationOrAsksItWhileItRuns) {
    // The main application's desktop entry, alone in the data folders: its program leaves a mark.
    const fs::path data = root.string() + "-data", mark = root.string() + "-opened";
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications/com.tessaro.Kelvane.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kelvane\nExec=/usr/bin/touch \"" << mark.string()
        << "\" %U\n";
    startAgent(kMachines / "default.json",
               {"XDG_DATA_HOME=" + data.string(), "XDG_DATA_DIRS=" + (data / "nothing").string()});

    auto notRunning = kelvane({"update-check"});
    EXPECT_EQ(notRunning.standardOutput,
              "The main application was not running: the agent opened it to check for updates.\n")
        << notRunning.standardError;
    // The loop polls every 25 ms for up to about 10 s.
    for (int i = 0; i < 400 && !fs::exists(mark); ++i) std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_NE(eventLog().find("AGT checkForUpdateNow  launch app\n"), std::string::npos);
    EXPECT_NE(eventLog().find("AGT menu Open Kelvane sts: 1  url: file://" + data.string() +
                              "/applications/com.tessaro.Kelvane.desktop\n"),
              std::string::npos)
        << eventLog();

    // Owning the main application's name makes it look running, so the second check is not a
    // launch.
    auto application = BusConnection::atAddress(bus.address());  // it runs: its name is owned
    application->requestName("com.tessaro.Kelvane");
    // The request goes to the agent's newest client, the command itself, which answers in text.
    const auto running = kelvane({"update-check"});
    EXPECT_EQ(running.exitStatus, 0) << running.standardError;
    // rfind with position 0 succeeds only at the start, so this is a prefix check.
    EXPECT_EQ(running.standardOutput.rfind("The agent asked its newest client, this command, to check for "
                                           "updates:\nYou are running Kelvane ",
                                           0),
              0u)
        << running.standardOutput;
    EXPECT_NE(running.standardOutput.find("distribution's packages"), std::string::npos);

    auto [dumpedTable, dumpedDefaults] = stopAgent();
    // The update checks leave checkSWupdate at 3 in the dumped defaults.
    EXPECT_EQ(dumpedDefaults.find("checkSWupdate")->toInt64(-1), 3);
    fs::remove_all(data);
    fs::remove(mark);
}

TEST_F(AgentBusTest, KelvaneWatchPrintsEachTableTheAgentSends) {
    auto machine = testing::writeChangedMachine(kMachines / "arrivals.json", "bus-watch",
                                                [](nlohmann::json& m) { m["events"][0]["at"] = 2; });
    startAgent(machine);
    ChildProcess watch({kKelvane, "watch", "--json"}, bus.environment());
    // The stick's arrival ends in a table of four drives.
    std::string lastLine;
    // The loop polls the watcher's output every 50 ms for up to about 20 s. It takes the last
    // complete line, between the last newline and the one before it (or the start of the output),
    // and stops when that line lists four drives.
    for (int i = 0; i < 400; ++i) {
        auto out = watch.standardOutput();
        auto end = out.rfind('\n');
        if (end != std::string::npos) {
            auto start = out.rfind('\n', end - 1);
            lastLine = out.substr(start == std::string::npos ? 0 : start + 1,
                                  end - (start == std::string::npos ? 0 : start + 1));
            if (nlohmann::json::parse(lastLine)["drives"].size() == 4) break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // An empty line is parsed as "{}" so that the checks below fail instead of throwing.
    auto event = nlohmann::json::parse(lastLine.empty() ? "{}" : lastLine);
    EXPECT_EQ(event.value("event", ""), "CurrentDrives") << watch.standardError();
    EXPECT_EQ(event["drives"].size(), 4u);
    EXPECT_EQ(watch.stop(), 0);
    fs::remove(machine);
}

// Introspection XML reduced to what it means: each element as its name and sorted attributes,
// with its children; an interface's members in any order, a member's arguments in theirs.
// Comments, the XML declaration, the document type and white space mean nothing.
struct XmlElement {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::vector<XmlElement> children;

    // The attributes come out in name order from the map. An interface's children are sorted as
    // text, so the order of its members does not matter, while the children of any other element
    // keep their order. For example, <interface name="I"> with methods B then A gives the same
    // text as with A then B.
    std::string canonical() const {
        std::string text = "<" + tag;
        for (const auto& [name, value] : attributes) text += " " + name + "=\"" + value + "\"";
        std::vector<std::string> inner;
        for (const auto& child : children) inner.push_back(child.canonical());
        if (tag == "interface") std::sort(inner.begin(), inner.end());
        text += ">";
        for (const auto& child : inner) text += child;
        return text + "</" + tag + ">";
    }
};

XmlElement parseIntrospection(const std::string& xml) {
    // The pattern matches three things: an element tag (group 1 is the closing slash, group 2 the
    // name, group 3 the attributes, group 4 the self-closing slash), a comment, or a declaration
    // or document type. The last two leave group 2 unmatched. Text between tags is never matched,
    // so white space is ignored.
    static const std::regex tag(
        R"re(<(/?)([A-Za-z]+)((?:\s+[A-Za-z_:.-]+\s*=\s*"[^"]*")*)\s*(/?)>|<!--[\s\S]*?-->|<[?!][^>]*>)re");
    static const std::regex attribute(R"re(([A-Za-z_:.-]+)\s*=\s*"([^"]*)")re");
    XmlElement document{"document", {}, {}};
    // This is a stack of open elements. Only the innermost one's children vector grows, so the
    // pointers to it and its ancestors stay valid.
    std::vector<XmlElement*> open{&document};
    for (std::sregex_iterator it(xml.begin(), xml.end(), tag), end; it != end; ++it) {
        const auto& m = *it;
        if (!m[2].matched) continue;  // a comment or declaration
        if (m[1] == "/") {
            // A closing tag pops the stack without checking its name.
            open.pop_back();
            continue;
        }
        XmlElement element{m[2], {}, {}};
        const std::string attributes = m[3];
        for (std::sregex_iterator a(attributes.begin(), attributes.end(), attribute), none; a != none; ++a)
            element.attributes[(*a)[1]] = (*a)[2];
        open.back()->children.push_back(std::move(element));
        // A self-closing element is added but not opened.
        if (m[4] != "/") open.push_back(&open.back()->children.back());
    }
    // The first top-level element is the root node. at throws if the text had none.
    return document.children.at(0);
}

std::map<std::string, std::string> interfacesOf(const XmlElement& node) {
    std::map<std::string, std::string> interfaces;
    for (const auto& child : node.children)
        if (child.tag == "interface") interfaces[child.attributes.at("name")] = child.canonical();
    return interfaces;
}

TEST_F(AgentBusTest, ThePublishedInterfacesAreWhatTheRunningAgentAnswers) {
    startAgent(kMachines / "default.json");
    std::ifstream file(fs::path(KELVANE_SOURCE_DIR) / "docs/dbus/com.tessaro.Kelvane.Agent1.xml");
    const auto published =
        interfacesOf(parseIntrospection(std::string(std::istreambuf_iterator<char>(file), {})));

    App caller(bus.address());
    auto answer = caller.bus->callAndWait(
        {kAgentObject.destination, kAgentObject.path, "org.freedesktop.DBus.Introspectable"}, "Introspect",
        {}, 10s);
    ASSERT_TRUE(answer.ok()) << answer.errorMessage;
    const auto live = interfacesOf(parseIntrospection(answer.values.at(0).stringOr()));
    ASSERT_FALSE(published.empty());
    // Every published interface must be served with the same canonical text. Every served
    // interface must be published, apart from the standard org.freedesktop.DBus ones.
    for (const auto& [name, interface] : published) {
        ASSERT_TRUE(live.contains(name)) << name << " is published but not served";
        EXPECT_EQ(live.at(name), interface) << name;
    }
    for (const auto& [name, interface] : live)
        EXPECT_TRUE(published.contains(name) || name.starts_with("org.freedesktop.DBus."))
            << name << " is served but not published";
}

TEST_F(AgentBusTest, EachWrittenWidgetFileIsFollowedByWidgetsReload) {
    // A USB stick arrives three seconds after the start: the first enumeration and the arrival each
    // write the file and then ask the widgets to reload.
    auto machine = testing::writeChangedMachine(kMachines / "arrivals.json", "bus-reload",
                                                [](nlohmann::json& m) { m["events"][0]["at"] = 3; });
    const fs::path widgetFile =
        root / "Users/Shared/Library/Group Containers/QX7T4D8821.com.tessaro.Kelvane/data.json";
    auto listener = BusConnection::atAddress(bus.address());
    std::mutex mutex;
    std::condition_variable reloaded;
    // The count is the number of top-level keys in the widget file when the signal arrives, or 0
    // if the file is missing or not a JSON object.
    std::vector<std::pair<std::string, size_t>> reloads;  // kind, drives in the file at that moment
    // The listener subscribes before the agent starts so the first reload is not missed. Passing
    // false to parse makes a bad file yield a discarded value instead of an exception.
    listener->subscribe(
        {"", kAgentObject.path, kAgentObject.interface}, "WidgetsReload", [&](BusCall signal) {
            std::ifstream in(widgetFile);
            auto drives = nlohmann::json::parse(in, nullptr, false);
            std::lock_guard lock(mutex);
            reloads.emplace_back(signal.arguments.at(0).stringOr(), drives.is_object() ? drives.size() : 0);
            reloaded.notify_all();
        });
    startAgent(machine);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reloaded.wait_for(lock, 20s, [&] { return reloads.size() >= 2; }));
        // The first reload must see the three drives of the first enumeration, and the second must
        // see four after the arrival.
        EXPECT_EQ(reloads[0], std::make_pair(std::string("KelvaneWidget"), size_t{3}));
        EXPECT_EQ(reloads[1], std::make_pair(std::string("KelvaneWidget"), size_t{4}));
    }
    fs::remove(machine);
}

TEST_F(AgentBusTest, ALinkOpenedOnTheBusBringsUpTheMainApplicationWithoutTakingOverTheCallbacks) {
    auto machine = testing::writeChangedMachine(kMachines / "arrivals.json", "bus-open",
                                                [](nlohmann::json& m) { m["events"][0]["at"] = 4; });
    startAgent(machine);
    App app(bus.address());
    ASSERT_TRUE(app.call("Version").ok());
    // What the widget sends for a click on a row, and a plain activation.
    auto open =
        testing::runToEnd({"/usr/bin/busctl", "--user", "call", kAgentObject.destination, kAgentObject.path,
                           "org.freedesktop.Application", "Open", "asa{sv}", "1", "widget-deeplink://", "0"},
                          bus.environment(), 20s);
    EXPECT_EQ(open.exitStatus, 0) << open.standardError;
    auto activate =
        testing::runToEnd({"/usr/bin/busctl", "--user", "call", kAgentObject.destination, kAgentObject.path,
                           "org.freedesktop.Application", "Activate", "a{sv}", "0"},
                          bus.environment(), 20s);
    EXPECT_EQ(activate.exitStatus, 0) << activate.standardError;
    auto action =
        testing::runToEnd({"/usr/bin/busctl", "--user", "call", kAgentObject.destination, kAgentObject.path,
                           "org.freedesktop.Application", "ActivateAction", "sava{sv}", "quit", "0", "0"},
                          bus.environment(), 20s);
    // ActivateAction must fail, since the agent offers no actions.
    EXPECT_NE(action.exitStatus, 0) << "the agent offers no actions";

    // The main application still gets the table after the stick's arrival.
    const size_t had = app.waitForCurrentDrives(0, 0s);
    // The main application must still receive the table after the arrival at 4 s, so the busctl
    // calls did not take over the callbacks.
    EXPECT_GT(app.waitForCurrentDrives(had + 1, 20s), had);
    stopAgent();
    const auto errors = agent->standardError();
    // The agent's standard error must show the opened URI in parentheses, and empty parentheses
    // for the plain activation.
    EXPECT_NE(errors.find("(widget-deeplink://)\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("()\n"), std::string::npos) << errors;
    fs::remove(machine);
}

TEST(KelvaneWithoutAgentTest, SaysSoClearlyAndNeverHangs) {
    testing::PrivateBus bus;
    auto result = testing::runToEnd({kKelvane, "--timeout", "2", "drives"}, bus.environment(), 10s);
    // With no agent on the bus and a 2 s timeout, the client exits with status 3 well within the
    // 10 s limit.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(
        result.standardError,
        "kelvane: the Kelvane agent is not running on this session bus (start it with: systemctl --user "
        "start kelvane-agent)\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* output;
    } cases[] = {
        {{"frobnicate"}, 2, ""},
        {{"set", "upload", "maybe"}, 2, ""},
        {{"echo"}, 2, ""},
        {{"--timeout", "0", "drives"}, 2, ""},
        {{"watch", "--help"}, 0, "SYNOPSIS\n  kelvane [--timeout SECONDS] watch [--json]"},
        {{"help", "set"}, 0, "kelvane [--timeout SECONDS] set auto-update|upload on|off"},
    };
    // Usage errors exit with 2 and help exits with 0. An empty expected output is found in any
    // output, so those cases check the status only.
    for (const auto& c : cases) {
        auto argv = c.arguments;
        argv.insert(argv.begin(), kKelvane);
        auto run = testing::runToEnd(argv, bus.environment(), 10s);
        EXPECT_EQ(run.exitStatus, c.status) << argv[1];
        EXPECT_NE(run.standardOutput.find(c.output), std::string::npos) << run.standardOutput;
    }
}

// `kelvane report` as a person runs it: the progress bar advances, the archive's path is printed
// and its profile is well-formed XML; Ctrl-C in the middle leaves neither folder nor archive.
TEST_F(AgentBusTest, ReportFromTheClientEndsInAnArchiveAndCtrlCLeavesNothing) {
    // Each of the three profiler data types takes the given number of seconds. This sets how long
    // the report runs and so how much time the client has to be interrupted.
    const auto machineWith = [](double seconds) {
        return testing::writeChangedMachine(
            kMachines / "default.json", "bus-report", [seconds](nlohmann::json& m) {
                m["profiler"]["dataTypes"] = nlohmann::json::array();
                for (const auto* type : {"SPHardwareDataType", "SPUSBDataType", "SPStorageDataType"})
                    m["profiler"]["dataTypes"].push_back({{"name", type}, {"seconds", seconds}});
            });
    };
    const auto folder = root / "tmp/KelvaneReport", archive = root / "tmp/KelvaneReport.zip";
    auto machine = machineWith(0.5);
    startAgent(machine);
    auto report = kelvane({"report"});
    ASSERT_EQ(report.exitStatus, 0) << report.standardError;
    EXPECT_EQ(report.standardOutput, archive.string() + "\n");
    // The progress is written to standard error and the archive's path to standard output.
    for (const auto* step : {"1/3  SPHardwareDataType", "2/3  SPUSBDataType", "3/3  SPStorageDataType"})
        EXPECT_NE(report.standardError.find(step), std::string::npos) << report.standardError;
    std::string error;
    const auto members = platform::archive::zipMemberNames(archive, error);
    ASSERT_TRUE(members) << error;
    EXPECT_TRUE(std::count(members->begin(), members->end(), "system_profile.spx")) << members->size();
    EXPECT_TRUE(std::count(members->begin(), members->end(), "kelvane.log"));
    const auto profile = root / "profile.xml";
    std::ofstream(profile)
        << platform::archive::zipMemberContents(archive, "system_profile.spx").value_or("");
    // Python's minidom exits non-zero if the extracted profile is not well-formed XML.
    auto parsed =
        testing::runToEnd({"/usr/bin/python3", "-c",
                           "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])", profile});
    EXPECT_EQ(parsed.exitStatus, 0) << parsed.standardError;
    // The first agent is stopped without reading its dumps, and startAgent then replaces it.
    agent->stop();
    fs::remove(machine);

    machine = machineWith(5);
    startAgent(machine);
    testing::ChildProcess client({kKelvane, "report"}, bus.environment());
    // The client is interrupted once the second of the three steps has begun, about 10 s at most.
    // With 5 s per step, the report is still running at that point.
    for (int i = 0; i < 400 && client.standardError().find("2/3") == std::string::npos; ++i)
        std::this_thread::sleep_for(25ms);
    ::kill(client.pid(), SIGINT);
    // After the interrupt, the client must exit with 1, and neither the report folder nor the
    // archive may remain.
    EXPECT_EQ(client.waitFor(20s), 1) << client.standardError();
    EXPECT_NE(client.standardError().find("The report was cancelled."), std::string::npos);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_NE(eventLog().find("AGT report canceled"), std::string::npos);
    fs::remove(machine);
}

}  // namespace
}  // namespace kelvane
