/*
 * Tests the event log file written for the console user, using simulated paths and system facts:
 * the header written when the file is created, appending to an existing file, removal of leftover
 * header drafts, no file at all without an ordinary console user, and whole lines when several
 * threads log at once. Each test builds an EventLogFile over a fixture with a fresh temporary root
 * and a virtual-clock dispatcher, and calls flush before reading the file back.
 */
#include "eventlog/event_log_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "file_text.h"
#include "platform/sim/sim_system.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using platform::ConsoleUserInfo;
using platform::sim::SimPaths;
using platform::sim::SimSystemFacts;
using platform::sim::SimSystemInfo;

using kelvane::testing::fileText;

// Splits on newlines; a last line without a line feed is still returned, and a final line feed
// adds no empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

struct EventLogFixture : ::testing::Test {
    // Named after the process and the test so concurrent runs never share files; removed both
    // before and after each test.
    fs::path root =
        fs::temp_directory_path() / ("kelvane-eventlog-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    SimPaths paths{root};
    dispatch::Dispatcher dispatcher{dispatch::Dispatcher::ClockMode::Virtual};
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }
    // A simulated machine whose console user has the given uid; the tests vary only the uid.
    SimSystemInfo system(std::uint32_t uid) {
        return SimSystemInfo(
            SimSystemFacts{"Ada's Mac", ConsoleUserInfo{"ada", uid}, "14.2", "Kelvane Agent", 0});
    }
};

TEST_F(EventLogFixture, FirstEntryCreatesFileWithHeaderAndEmptyLine) {
    auto sys = system(501);
    EventLogFile log(paths, sys, dispatcher);
    log.entry("AGT awake");
    log.entry("AGT open");
    log.flush();
    auto l = lines(fileText(paths.eventLogFile()));
    ASSERT_EQ(l.size(), 4u);
    // A stamp is 23 characters with milliseconds, followed by two spaces, so each message starts
    // at offset 25.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )");
    EXPECT_TRUE(std::regex_search(l[0], stamp));
    EXPECT_EQ(l[0].substr(25), "create log: '" + paths.eventLogFile().string() +
                                   "' machine: 'Ada's Mac' user: ada(501) process: Kelvane Agent");
    EXPECT_EQ(l[1], "");
    EXPECT_TRUE(std::regex_search(l[2], stamp));
    EXPECT_EQ(l[2].substr(25), "AGT awake");
    EXPECT_EQ(l[3].substr(25), "AGT open");
}

TEST_F(EventLogFixture, ExistingFileIsAppendedWithoutSecondHeader) {
    auto sys = system(501);
    fs::create_directories(paths.eventLogDirectory());
    std::ofstream(paths.eventLogFile()) << "no trailing line feed";
    EventLogFile log(paths, sys, dispatcher);
    log.entry("AGT open");
    log.flush();
    auto text = fileText(paths.eventLogFile());
    // rfind with position 0 finds the old text only at the start, proving the existing content was
    // kept.
    EXPECT_EQ(text.rfind("no trailing line feed", 0), 0u);
    EXPECT_EQ(text.find("create log"), std::string::npos);
    // The appended entry ends with its own line feed.
    EXPECT_EQ(text.substr(text.size() - 9), "AGT open\n");
}

// A process killed while it created the log leaves its header draft; the next process to open
// the log removes it, and only it.
TEST_F(EventLogFixture, HeaderDraftsOfKilledProcessesAreRemovedAtTheNextStart) {
    auto sys = system(501);
    fs::create_directories(paths.eventLogDirectory());
    const std::string log = paths.eventLogFile().filename().string();
    // Names of the form log.new-<digits>-<digits> are drafts to remove; the others lack a number,
    // have a non-digit first number, another suffix or another base name, and must survive.
    const std::vector<std::string> ours{log + ".new-4194999-0", log + ".new-12-345"};
    const std::vector<std::string> others{log + ".new-12-", log + ".new-x-1", log + ".newer",
                                          "other.log.new-12-0"};
    for (const auto& name : ours) std::ofstream(paths.eventLogDirectory() / name) << "header\n";
    for (const auto& name : others) std::ofstream(paths.eventLogDirectory() / name) << "keep\n";

    EventLogFile eventLog(paths, sys, dispatcher);
    eventLog.entry("AGT open");
    eventLog.flush();

    for (const auto& name : ours) EXPECT_FALSE(fs::exists(paths.eventLogDirectory() / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(fs::exists(paths.eventLogDirectory() / name)) << name;
    // A fresh header was written, since the draft files did not count as an existing log.
    EXPECT_EQ(lines(fileText(paths.eventLogFile())).size(), 3u) << "header, empty line, entry";
}

TEST_F(EventLogFixture, NoOrdinaryConsoleUserMeansNoFile) {
    // Both uid 0 and uid 500 count as no ordinary console user, as does having no console user at
    // all.
    for (std::uint32_t uid : {0u, 500u}) {
        auto sys = system(uid);
        EventLogFile log(paths, sys, dispatcher);
        log.entry("AGT open");
        log.flush();
        EXPECT_FALSE(fs::exists(paths.eventLogFile())) << uid;
    }
    SimSystemInfo nobody(SimSystemFacts{"Mac", std::nullopt, "14.2", "agent", 0});
    EventLogFile log(paths, nobody, dispatcher);
    log.entry("AGT open");
    log.flush();
    EXPECT_FALSE(fs::exists(paths.eventLogFile()));
}

TEST_F(EventLogFixture, EntriesFromSeveralThreadsKeepCallOrderPerThreadAndNeverInterleave) {
    auto sys = system(501);
    EventLogFile log(paths, sys, dispatcher);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) log.entry("T" + std::to_string(t) + " " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    log.flush();
    auto l = lines(fileText(paths.eventLogFile()));
    // Four threads of 100 entries each, plus the header and the empty line, gives 402.
    ASSERT_EQ(l.size(), 402u);
    std::vector<int> next(4, 0);
    // From the third line on, each message's thread digit selects a counter, and the message must
    // carry that thread's next index, so every line is whole and each thread's entries keep their
    // call order.
    for (size_t i = 2; i < l.size(); ++i) {
        auto msg = l[i].substr(25);
        int t = msg[1] - '0';
        EXPECT_EQ(msg, "T" + std::to_string(t) + " " + std::to_string(next[t]++));
    }
}

}  // namespace
}  // namespace kelvane
