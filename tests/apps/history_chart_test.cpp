// kelvane-history-chart as the client runs it: a history file in, a picture out, and its
// problems said the way the client says its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_text.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Path of the chart program, fixed at build time by the KELVANE_HISTORY_CHART_BINARY definition.
const std::string kChart = KELVANE_HISTORY_CHART_BINARY;

// Three readings of an NVMe drive losing life, in the agent's history format.
constexpr const char* kNvmeHistory =
    "time,0,1,5,6,time,0,1,5,6\n"
    ",criticalWarning,temperature,percentUsed,percentLeft,,criticalWarning,temperature,percentUsed,"
    "percentLeft\n"
    ",0,0,0,0,,,,,\n"
    "2026-01-01 00:00:00.00,0,35,10,90,2026-01-01 00:00:00.00,0,0,0,0\n"
    "2026-02-01 00:00:00.00,0,36,20,80,2026-02-01 00:00:00.00,0,0,0,0\n"
    "2026-03-01 00:00:00.00,0,37,30,70,2026-03-01 00:00:00.00,0,0,0,0\n";

using kelvane::testing::fileText;

// Gives each test a folder of its own, named by process id and test name, so two test binaries or
// two tests never share a history or a picture. SetUp writes the history before each test and
// TearDown deletes the folder.
class HistoryChartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("kelvane-history-chart-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears what an earlier run with the same pid and test name may have left,
        // so the checks that no picture exists start from an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The file name holds a space; runProgram passes it as one argument, so the program must
        // take it whole.
        history = folder / "SMARTdata_NVME DRIVE_SN1.csv";
        // The temporary ofstream is flushed and closed at the end of this statement, so the
        // history is complete before any case runs the program.
        std::ofstream(history) << kNvmeHistory;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder, history;
};

// Each case runs the program once, with the placeholder words swapped for real paths. It checks
// the exit status, whether a picture was written and how it begins, and, when asked, how standard
// error ends.
TEST_F(HistoryChartTest, DrawsPicturesAndSaysWhyItCannot) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // after the program; PICTURE stands for the picture file
        int exitStatus;
        std::string pictureStart;  // what the written picture begins with; empty: none written
        std::string errorLine;     // the last line of standard error; empty: not checked
    };
    // The cases expect exit status 1 when the history can't be read or lacks what was asked for,
    // and 2 for arguments the program refuses, such as no picture named or a threshold of 5x.
    const std::vector<Case> cases{
        {"life remaining as PNG", {"HISTORY", "--nvme", "--png", "PICTURE"}, 0, "\x89PNG", ""},
        {"one attribute as SVG",
         {"HISTORY", "--nvme", "--attribute", "1", "--svg", "PICTURE"},
         0,
         "<?xml",
         ""},
        {"an attribute the history lacks",
         {"HISTORY", "--nvme", "--attribute", "999", "--svg", "PICTURE"},
         1,
         "",
         "kelvane: history: the history has no attribute 999\n"},
        {"no such history", {"MISSING", "--png", "PICTURE"}, 1, "", ""},
        {"no picture named", {"HISTORY", "--nvme"}, 2, "", ""},
        {"a threshold that is no percentage",
         {"HISTORY", "--threshold", "5x", "--png", "PICTURE"},
         2,
         "",
         ""},
    };
    for (const auto& c : cases) {
        // Each case has its own picture file named after its description, so a picture left by one
        // case can't affect the absence check of another.
        const auto picture = folder / (std::string(c.what) + ".picture");
        std::vector<std::string> argv{kChart};
        // Only the three placeholder words are replaced; every other argument, such as --attribute
        // 999, reaches the program as written.
        for (const auto& argument : c.arguments)
            argv.push_back(argument == "HISTORY"   ? history.string()
                           : argument == "MISSING" ? (folder / "missing.csv").string()
                           : argument == "PICTURE" ? picture.string()
                                                   : argument);
        const auto run = kelvane::testing::runProgram(argv);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what << ": " << run.standardError;
        if (c.exitStatus == 0) {
            // substr with the expected length makes a file shorter than pictureStart fail the
            // comparison instead of matching on fewer bytes.
            EXPECT_EQ(fileText(picture).substr(0, c.pictureStart.size()), c.pictureStart) << c.what;
        } else {
            // A failed run must leave no picture at all, not a partial one, and must say something
            // on standard error.
            EXPECT_FALSE(fs::exists(picture)) << c.what;
            EXPECT_FALSE(run.standardError.empty()) << c.what;
        }
        if (!c.errorLine.empty()) {
            const auto& error = run.standardError;
            // The size test comes first so that error.size() - c.errorLine.size() can't wrap
            // around as an unsigned value when the error text is shorter than the expected line.
            EXPECT_TRUE(error.size() >= c.errorLine.size() &&
                        error.compare(error.size() - c.errorLine.size(), c.errorLine.size(), c.errorLine) ==
                            0)
                << c.what << ": " << error;
        }
    }
}

}  // namespace
