// kill -9 at random moments while the agent appends history rows and repairs history headers.
// Afterwards every history file must be whole (the old one or the new one), every line complete
// and as wide as its header, no temporary file left once the agent has started again, and a
// last run must append cleanly. KELVANE_CRASH_TRIALS sets the number of kills (20 by default;
// a few hundred on demand).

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

#include "run_program.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    auto lines = linesOf(readAll(file));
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
        const auto lastRow = linesOf(readAll(entry.path())).back() + "\n";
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
            const auto problem = problemOf(readAll(entry.path()));
            if (!problem.empty()) {
                ++corrupt;
                ADD_FAILURE() << "trial " << trial << ": " << name << ": " << problem;
            }
        }
    }

    std::map<std::string, std::size_t> before;
    for (const auto& entry : fs::directory_iterator(history))
        if (entry.path().extension() == ".csv")
            before[entry.path().filename().string()] = linesOf(readAll(entry.path())).size();
    ASSERT_EQ(testing::runProgram(withRun("901")).exitStatus, 0);
    for (const auto& entry : fs::directory_iterator(history)) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name.starts_with("SMARTdata_") && name.ends_with(".csv")) << name << " left behind";
        const auto text = readAll(entry.path());
        EXPECT_EQ(problemOf(text), "") << name;
        EXPECT_EQ(linesOf(text).size(), before[name] + 4) << name << ": four rows in fifteen minutes";
    }
    std::printf(
        "crash safety: %d kill -9 trials (%d during a header repair), %d history files checked, %d corrupt\n",
        trials, killedInRepair, filesChecked, corrupt);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvane
