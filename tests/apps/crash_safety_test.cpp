// kill -9 at random moments while the agent appends history rows and repairs history headers,
// and the moment it begins to replace the widget's data file. Afterwards every history file must
// be whole (the old one or the new one), every line complete and as wide as its header, the
// widget's file must read as a drive table, no temporary file may be left anywhere once the agent
// has started again, and a last run must append cleanly. KELVANE_CRASH_TRIALS sets the number of
// kills of each test (20 by default; a few hundred on demand).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "creation_watch.h"
#include "file_text.h"
#include "run_program.h"
#include "widget/drive_loader.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

using kelvane::testing::fileText;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

std::size_t fieldsOf(const std::string& line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// What is wrong with a history file; empty when it is whole.
std::string problemOf(const std::string& text) {
    if (text.empty()) return "empty";
    if (text.back() != '\n') return "ends in a partial line";
    if (text.find('\0') != std::string::npos) return "holds a NUL byte";
    const auto lines = linesOf(text);
    if (lines.size() < 3 || !lines[0].starts_with("time,")) return "no header";
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (fieldsOf(lines[i]) != fieldsOf(lines[0]))
            return "line " + std::to_string(i + 1) + " has another width";
    return "";
}

// Makes the next start repair every header: the names line becomes all "Unknown", through a
// rename so the test itself never leaves a torn file.
void forgetNames(const fs::path& file) {
    auto lines = linesOf(fileText(file));
    std::string names;
    for (std::size_t i = 0; i < fieldsOf(lines[1]); ++i) names += i ? ",Unknown" : "Unknown";
    lines[1] = names;
    const fs::path temporary = file.string() + ".test";
    {
        std::ofstream out(temporary, std::ios::binary);
        for (const auto& l : lines) out << l << '\n';
    }
    fs::rename(temporary, file);
}

// The hidden temporaries of whole-file replacements and the event log's header drafts, anywhere
// under `root`.
std::vector<std::string> temporariesUnder(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = entry.path().filename().string();
        if ((name.starts_with(".") && name.ends_with(".tmp")) || name.find(".new-") != std::string::npos)
            found.push_back(entry.path().lexically_relative(root).string());
    }
    return found;
}

// What is wrong with the widget's data file as the widget reads it; empty when it is a drive table.
std::string widgetFileProblem(const fs::path& file) {
    const auto loaded = widget::loadDrives(file);
    if (!loaded.failure.empty()) return loaded.failure + " " + loaded.detail;
    return loaded.drives.empty() ? "no drive" : "";
}

int trialsWanted() {
    const char* text = std::getenv("KELVANE_CRASH_TRIALS");
    return text ? std::max(1, std::atoi(text)) : 20;
}

TEST(CrashSafetyTest, KillNineLeavesEveryHistoryWholeAndARestartAppendsCleanly) {
    const fs::path root = fs::temp_directory_path() / ("kelvane-crash-" + std::to_string(::getpid()));
    const fs::path history = root / "Users/Shared/Tessaro/Kelvane Agent/SMARTlog";
    fs::remove_all(root);
    const std::vector<std::string> agent{KELVANE_AGENT_BINARY, "--root", root.string(), "--virtual-time"};
    auto withRun = [&](const char* seconds) {
        auto argv = agent;
        argv.insert(argv.end(), {"--run-for", seconds});
        return argv;
    };
    // A first history, made long (as after months of use) so that a header repair takes a while.
    ASSERT_EQ(testing::runProgram(withRun("901")).exitStatus, 0);
    for (const auto& entry : fs::directory_iterator(history)) {
        const auto lastRow = linesOf(fileText(entry.path())).back() + "\n";
        std::ofstream out(entry.path(), std::ios::binary | std::ios::app);
        for (int row = 0; row < 20000; ++row) out << lastRow;
    }

    std::mt19937 random(std::random_device{}());
    const int trials = trialsWanted();
    int filesChecked = 0, corrupt = 0, killedInRepair = 0;
    for (int trial = 0; trial < trials; ++trial) {
        for (const auto& entry : fs::directory_iterator(history))
            if (entry.path().extension() == ".csv") forgetNames(entry.path());
        const auto started = testing::startProgram(withRun("31536000"));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution(20, 400)(random)));
        ::kill(started.pid, SIGKILL);
        ASSERT_TRUE(testing::finishProgram(started, std::chrono::seconds(30)));
        for (const auto& entry : fs::directory_iterator(history)) {
            const auto name = entry.path().filename().string();
            if (name.ends_with(".tmp")) {
                ++killedInRepair;  // the next start removes it
                continue;
            }
            ++filesChecked;
            const auto problem = problemOf(fileText(entry.path()));
            if (!problem.empty()) {
                ++corrupt;
                ADD_FAILURE() << "trial " << trial << ": " << name << ": " << problem;
            }
        }
    }

    std::map<std::string, std::size_t> before;
    for (const auto& entry : fs::directory_iterator(history))
        if (entry.path().extension() == ".csv")
            before[entry.path().filename().string()] = linesOf(fileText(entry.path())).size();
    ASSERT_EQ(testing::runProgram(withRun("901")).exitStatus, 0);
    for (const auto& entry : fs::directory_iterator(history)) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name.starts_with("SMARTdata_") && name.ends_with(".csv")) << name << " left behind";
        const auto text = fileText(entry.path());
        EXPECT_EQ(problemOf(text), "") << name;
        EXPECT_EQ(linesOf(text).size(), before[name] + 4) << name << ": four rows in fifteen minutes";
    }
    EXPECT_EQ(temporariesUnder(root), std::vector<std::string>{});
    std::printf(
        "crash safety: %d kill -9 trials (%d during a header repair), %d history files checked, %d corrupt\n",
        trials, killedInRepair, filesChecked, corrupt);
    fs::remove_all(root);
}

TEST(CrashSafetyTest, KillNineWhileTheWidgetFileIsReplacedLeavesAWholeFileAndTheNextStartClearsTheRest) {
    const fs::path root = fs::temp_directory_path() / ("kelvane-crash-widget-" + std::to_string(::getpid()));
    const fs::path data =
        root / "Users/Shared/Library/Group Containers/QX7T4D8821.com.tessaro.Kelvane/data.json";
    fs::remove_all(root);
    const std::vector<std::string> agent{KELVANE_AGENT_BINARY, "--root",    root.string(),
                                         "--virtual-time",     "--run-for", "1"};
    ASSERT_EQ(testing::runProgram(agent).exitStatus, 0);
    ASSERT_EQ(widgetFileProblem(data), "");

    testing::CreationWatch watch(data.parent_path());
    ASSERT_TRUE(watch.valid());
    std::mt19937 random(std::random_device{}());
    const int trials = trialsWanted();
    int caughtInFlight = 0, corrupt = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const auto started = testing::startProgram(agent);
        const bool created = watch.await(".data.json.", started.pid,
                                         std::chrono::steady_clock::now() + std::chrono::seconds(30));
        if (created)
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution(0, 2000)(random)));
        ::kill(started.pid, SIGKILL);
        ASSERT_TRUE(testing::finishProgram(started, std::chrono::seconds(30)));
        const auto left = temporariesUnder(data.parent_path());
        EXPECT_LE(left.size(), 1u) << "trial " << trial << ": the rests of earlier kills are still there";
        caughtInFlight += created && left.size() == 1;
        if (const auto problem = widgetFileProblem(data); !problem.empty()) {
            ++corrupt;
            ADD_FAILURE() << "trial " << trial << ": " << problem;
        }
    }
    EXPECT_GE(caughtInFlight, 1) << "the agent was never killed in the middle of a write";

    ASSERT_EQ(testing::runProgram(agent).exitStatus, 0);
    EXPECT_EQ(widgetFileProblem(data), "");
    EXPECT_EQ(temporariesUnder(root), std::vector<std::string>{});
    std::printf(
        "crash safety: %d kill -9 trials as the widget file was replaced (%d before its rename), "
        "%d widget files checked, %d corrupt\n",
        trials, caughtInFlight, trials, corrupt);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvane
