// The agent program on the simulated computer, checked from outside as a user would: its exit
// status, its event log, its history files and its drive table.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_text.h"
#include "machine_fixture.h"
#include "run_program.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

// Both values come from build-time macros; the agent binary and the fixture machines are read from
// there, never from the temporary root.
const std::string kAgent = KELVANE_AGENT_BINARY;
const fs::path kMachines = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines";

// A file that does not exist gives an empty vector, because the failed stream makes the first
// getline false. Tests that then index the result guard it with a size assertion first.
std::vector<std::string> fileLines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Drops the 25-character stamp that the regex in the first test matches: "2024-01-02 03:04:05.678"
// is 23 characters, plus two spaces. A line of 25 characters or fewer, such as the blank separator
// line, gives "".
std::string messageOf(const std::string& line) {
    return line.size() > 25 ? line.substr(25) : "";
}

// Each test gets its own root, named by process id and test name, so parallel test processes and
// successive tests never share files. SetUp also clears anything left by an earlier run that died.
struct AgentRunTest : ::testing::Test {
    fs::path root =
        fs::temp_directory_path() / ("kelvane-run-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // These are the places the agent is expected to write under the root, not places the fixture
    // creates.
    fs::path log = root / "Users/Shared/Tessaro/Kelvane/Logs/kelvane.log";
    fs::path history = root / "Users/Shared/Tessaro/Kelvane Agent/SMARTlog";
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }

    // Every run is pinned to this fixture's root and to virtual time; the test's own arguments
    // follow these four.
    testing::ProgramRun agent(std::vector<std::string> extra) {
        std::vector<std::string> argv{kAgent, "--root", root.string(), "--virtual-time"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runProgram(argv);
    }

    // The default computer with a change, written outside the source tree; its recorded drives
    // are named by absolute path so they are found from there.
    fs::path writeFixture(const std::string& name, const std::function<void(nlohmann::json&)>& change) {
        // The root's parent is the temporary directory itself, so this only makes sure it exists
        // before the changed machine is written there.
        fs::create_directories(root.parent_path());
        return testing::writeChangedMachine(kMachines / "default.json", name, change);
    }
};

TEST_F(AgentRunTest, StartUpLeavesHeaderAndStepsInTheEventLogAndASecondRunAppends) {
    // With virtual time, two seconds is enough to pass the whole start-up sequence checked below.
    ASSERT_EQ(agent({"--run-for", "2"}).exitStatus, 0);
    auto lines = fileLines(log);
    // At least eight lines, so indexing lines[0] to lines[5] is in range.
    ASSERT_GE(lines.size(), 8u);
    // Blank lines are skipped because line two of the header is expected to be empty.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )");
    for (const auto& l : lines) {
        if (!l.empty()) {
            EXPECT_TRUE(std::regex_search(l, stamp)) << l;
        }
    }
    EXPECT_EQ(messageOf(lines[0]),
              "create log: '" + log.string() +
                  "' machine: 'Ada's MacBook Pro' user: ada(501) process: Kelvane Agent");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(messageOf(lines[2]), "AGT awake");
    EXPECT_EQ(messageOf(lines[3]), "AGT open");
    EXPECT_EQ(messageOf(lines[4]), "AGT notify app agent is listening");
    EXPECT_EQ(messageOf(lines[5]), "AGT SMART database download start...");
    // The simulated computer has no network: every source fails at once, in the background,
    // and the agent goes on with the database it has.
    const auto isDownloadLine = [](auto& l) {
        return messageOf(l).starts_with("AGT download SMART database");
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isDownloadLine), 7);  // 4 databases, 3 history pages
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](auto& l) { return messageOf(l) == "AGT SMART database download failed"; }),
              lines.end());
    // They may come before the next start-up step: the run goes on in the background.
    std::erase_if(lines, [&](auto& l) {
        return isDownloadLine(l) || messageOf(l) == "AGT SMART database download failed";
    });
    // After the background download lines are removed, index 6 is the next start-up step.
    EXPECT_EQ(messageOf(lines[6]), "AGT enumerate drives...");
    // The Rosetta line may appear anywhere, so it is looked for, not indexed.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](auto& l) { return messageOf(l) == "APP process rosetta-translated: no"; }),
              lines.end());

    // A second run on the same root must append: the header appears once in total and "AGT awake"
    // appears once per run.
    ASSERT_EQ(agent({"--run-for", "2"}).exitStatus, 0);
    auto again = fileLines(log);
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](auto& l) { return l.find("create log:") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](auto& l) { return messageOf(l) == "AGT awake"; }),
              2);
}

TEST_F(AgentRunTest, FifteenVirtualMinutesGiveFourHistoryRowsPerSmartDrive) {
    auto started = std::chrono::steady_clock::now();
    // 901 rather than 900 lets the row at 900 s land, giving rows at 0, 300, 600 and 900 s, which
    // is four.
    ASSERT_EQ(agent({"--run-for", "901"}).exitStatus, 0);
    // Virtual time must make fifteen simulated minutes pass far faster than real time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(history)) {
        ++files;
        auto lines = fileLines(entry.path());
        // Each file holds three header lines followed by the four rows.
        EXPECT_EQ(lines.size(), 3u + 4u) << entry.path();
        // rfind at position 0 is a starts-with test for the header line.
        EXPECT_EQ(lines[0].rfind("time,", 0), 0u);
    }
    EXPECT_EQ(files, 3) << "the internal NVMe drive and the two external SATA drives";
}

TEST_F(AgentRunTest, WithoutASessionBusTheAgentKeepsWatchingTheDrivesAndSaysSoOnce) {
    // A console login, or a system that starts no bus for its users.
    const std::string noBus = "unix:path=" + (root.string() + "-no-bus");
    // setenv changes the whole test process, so the old value, or its absence, is kept and put
    // back once the child has been started.
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = before ? before : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
    auto run = agent({"--desktop", "dbus", "--run-for", "901"});
    before ? ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1) : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    auto lines = fileLines(log);
    // Across 901 seconds of passes, the missing bus is logged only once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto& l) { return messageOf(l).starts_with("AGT session bus unavailable"); }),
              1);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(history)) {
        ++files;
        // Without the bus, history still grows exactly as in the run with the default desktop.
        EXPECT_EQ(fileLines(entry.path()).size(), 3u + 4u) << entry.path();
    }
    EXPECT_EQ(files, 3);
}

TEST_F(AgentRunTest, ScriptedArrivalAndRemovalLeaveTheTableAsAtStart) {
    auto table = root / "table.json";
    // arrivals.json adds and later removes disk5 within these 180 s; --dump-table writes the drive
    // table as JSON.
    ASSERT_EQ(agent({"--run-for", "180", "--machine", (kMachines / "arrivals.json").string(), "--dump-table",
                     table.string()})
                  .exitStatus,
              0);
    auto lines = fileLines(log);
    // The two spaces are part of the expected message and must match exactly.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto& l) { return messageOf(l) == "AGT willAddDrive  disk5"; }),
              1);
    std::ifstream in(table);
    auto json = nlohmann::json::parse(in);
    // The table is keyed by BSD name: disk5 is gone again, and disk0 remains with its own name as
    // its "Drive BSD".
    EXPECT_FALSE(json.contains("disk5"));
    EXPECT_TRUE(json.contains("disk0"));
    EXPECT_EQ(json["disk0"]["Drive BSD"], "disk0");
}

// A stored drive database whose every entry backtracks until the match bound stops it keeps the
// drive queue busy for a long while; SIGTERM must still end the agent promptly.
TEST_F(AgentRunTest, SigtermEndsTheAgentWhileTheDriveQueueIsBusy) {
    const auto database = root / "Users/Shared/Tessaro/Kelvane Agent/driveDatabase/drivedb.h";
    fs::create_directories(database.parent_path());
    std::ofstream out(database);
    // The first entry carries the version line, followed by 2000 entries of patterns.
    out << "{ \"VERSION: 7.3 $Id: drivedb.h 1 2022-02-19 17:48:34Z x $\", \"-\", \"-\", \"\", \"\" },\n";
    // "(.+)+!" nests one quantifier inside another, so a string that fails to match is tried in
    // exponentially many splits.
    for (int i = 0; i < 2000; ++i) out << "{ \"Nested " << i << "\", \"(.+)+!\", \"\", \"\", \"\" },\n";
    out.close();

    // Without --virtual-time or --run-for, the agent keeps running until it is signalled.
    const auto started = testing::startProgram({kAgent, "--root", root.string()});
    // This polls at most 300 times 100 ms, about 30 s. If no "DB pattern" line ever appears,
    // SIGTERM is sent anyway.
    for (int waited = 0; waited < 300; ++waited) {  // until the drive queue is at its lookups
        const auto lines = fileLines(log);
        if (std::any_of(lines.begin(), lines.end(),
                        [](auto& l) { return l.find("DB pattern") != std::string::npos; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(started.pid, SIGTERM);
    const auto run = testing::finishProgram(started, std::chrono::seconds(60));
    ASSERT_TRUE(run) << "still running a minute after SIGTERM";
    // Either a clean exit or death by the signal passes; with SIGTERM as 15, the second is 143.
    EXPECT_TRUE(run->exitStatus == 0 || run->exitStatus == 128 + SIGTERM) << run->exitStatus;
}

using kelvane::testing::fileText;

// The menu a person sees on the default computer, kept as text beside this test. After an
// intended change, KELVANE_UPDATE_GOLDEN=1 rewrites it; read the difference before committing.
TEST_F(AgentRunTest, DefaultComputerMenuMatchesItsGoldenText) {
    const auto golden = fs::path(KELVANE_SOURCE_DIR) / "tests/apps/golden/default-menu.txt";
    auto menu = root / "menu.txt";
    ASSERT_EQ(agent({"--run-for", "1", "--dump-menu", menu.string()}).exitStatus, 0);
    // Only the variable's presence is checked, so any value, even "0", rewrites the golden file.
    // The comparison after it then passes trivially.
    if (std::getenv("KELVANE_UPDATE_GOLDEN"))
        fs::copy_file(menu, golden, fs::copy_options::overwrite_existing);
    EXPECT_EQ(fileText(menu), fileText(golden)) << "compare " << menu << " with " << golden;
}

TEST_F(AgentRunTest, LowLifeDrivesAreAnnouncedEveryPassAndACrossingDriveJoins) {
    auto notifications = root / "notifications.txt";
    auto menu = root / "menu.txt";
    // 601 virtual seconds cover passes at 0, 300 and 600 s.
    ASSERT_EQ(agent({"--run-for", "601", "--machine", (kMachines / "low-life.json").string(),
                     "--dump-notifications", notifications.string(), "--dump-menu", menu.string()})
                  .exitStatus,
              0);
    const std::string samsung =
        "Notification S3Z1NB0K123456A [Info]\n"
        "  WARNING:  4% Drive life remaining\n"
        "  Model:  Samsung SSD 860 EVO 500GB\n"
        "  Serial: S3Z1NB0K123456A\n";
    const std::string internal =
        "Notification C0293460JYYMVQ8AF [Info]\n"
        "  WARNING:  3% Drive life remaining\n"
        "  Model:  APPLE SSD AP0512Q\n"
        "  Serial: C0293460JYYMVQ8AF\n";
    // Passes at 0, 300 and 600 s; the internal drive wears from 6 % to 3 % at 450 s.
    EXPECT_EQ(fileText(notifications), samsung + samsung + internal + samsung);
    const auto shown = fileText(menu);
    // A low-life drive turns the menu icon to pulsing yellow.
    EXPECT_NE(shown.find("pulsing: MenuIconYellow"), std::string::npos) << shown;
    EXPECT_NE(shown.find("🟡 APPLE SSD AP0512Q (3%)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("🟡 Samsung SSD 860 EVO 500GB (4%)"), std::string::npos) << shown;
}

TEST_F(AgentRunTest, NoEventLogWithoutAnOrdinaryConsoleUser) {
    auto fixture = writeFixture("root-console", [](auto& j) {
        // With root as the console user, uid 0, no ordinary user is logged in.
        j["consoleUser"] = {{"name", "root"}, {"uid", 0}};
    });
    EXPECT_EQ(agent({"--run-for", "2", "--machine", fixture.string()}).exitStatus, 0);
    // The log file must be absent, not merely empty.
    EXPECT_FALSE(fs::exists(log));
    fs::remove(fixture);
}

// The default computer whose registry is a chain of twenty thousand nodes.
std::string deepRegistryFixture() {
    std::ifstream in(kMachines / "default.json");
    auto json = nlohmann::json::parse(in);
    // Disks are cleared so that only the deep registry can cause the failure.
    json["disks"] = nlohmann::json::array();
    // The placeholder string is replaced as text after dump, so the 20000-level chain is never
    // built as a JSON value here.
    json["registry"] = "REGISTRY";
    std::string chain;
    const std::string node = R"({"class": "IOService", "superclasses": [], "name": "n", "children": [)";
    for (int level = 0; level < 20000; ++level) chain += node;
    // The leaf is followed by 40000 spaces, room for 20000 closing "]}" pairs.
    chain += R"({"class": "IOService", "superclasses": [], "name": "leaf"})" + std::string(20000 * 2, ' ');
    // Starting 40000 characters from the end, each step overwrites two spaces with "]}", closing
    // one level.
    for (std::size_t i = chain.size() - 40000; i < chain.size(); i += 2) chain.replace(i, 2, "]}");
    std::string text = json.dump();
    // 10 is the length of "\"REGISTRY\"" with its quotes: eight letters and two quote characters.
    text.replace(text.find("\"REGISTRY\""), 10, chain);
    return text;
}

TEST_F(AgentRunTest, BrokenFixtureEndsWithOneClearLineAndWritesNothing) {
    struct Case {
        std::string name;
        std::string text;
        std::string says;
    };
    for (const auto& c :
         {Case{"not-json", "{", "not valid JSON"},
          Case{"no-user", R"({"computerName": "x", "osVersion": "14.2"})", "\"consoleUser\" is missing"},
          Case{"deep-registry", deepRegistryFixture(), "nested more than 128 levels deep"}}) {
        // The file lives outside the root, so the check that the root never appears is not spoiled
        // by the test's own file.
        auto file = fs::temp_directory_path() / (c.name + "-" + std::to_string(::getpid()) + ".json");
        std::ofstream(file) << c.text;
        auto run = agent({"--run-for", "1", "--machine", file.string()});
        // Exit status 2 marks a broken fixture, the same status the command-line mistakes give
        // below.
        EXPECT_EQ(run.exitStatus, 2) << c.name;
        EXPECT_NE(run.standardError.find(file.string()), std::string::npos) << run.standardError;
        EXPECT_NE(run.standardError.find(c.says), std::string::npos) << run.standardError;
        // Exactly one newline means the error is a single line.
        EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1)
            << run.standardError;
        // SetUp removed the root, so its absence shows the agent created nothing before failing.
        EXPECT_FALSE(fs::exists(root)) << c.name;
        fs::remove(file);
    }
}

TEST_F(AgentRunTest, CommandLineMistakeEndsWithItsReasonAndTheUsageAndWritesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    for (const auto& c : {Case{{"--bogus"}, "unknown option '--bogus'"},
                          Case{{"--platform", "mac"}, "--platform must be sim or linux, not 'mac'"},
                          Case{{"--desktop"}, "--desktop needs sim or dbus"},
                          Case{{"--run-for", "-1"}, "--run-for needs a number of seconds, not '-1'"},
                          Case{{"--run-for", "1", "--dump-table"}, "--dump-table needs a file"}}) {
        auto run = agent(c.arguments);
        EXPECT_EQ(run.exitStatus, 2) << c.says;
        // rfind at position 0 checks that stderr starts with the reason, a newline, then the usage
        // text.
        EXPECT_EQ(run.standardError.rfind("kelvane-agent: " + c.says + "\nusage: kelvane-agent", 0), 0u)
            << run.standardError;
        EXPECT_FALSE(fs::exists(root)) << c.says;
    }
}

}  // namespace
}  // namespace kelvane
