// kelvane-probe ioscan and logo, as a user runs them.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_program.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Path of the probe program, fixed at build time by the KELVANE_PROBE_BINARY definition.
const std::string kProbe = KELVANE_PROBE_BINARY;

class ProbeDiskIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder per test, named by pid and test name; its var/log folder makes it the root of a
        // simulated computer.
        dir_ = fs::temp_directory_path() / ("kelvane-probe-diskio-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "var" / "log");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(ProbeDiskIoTest, IoscanPrintsTheScanOfAFileOrOfTheSimulatedComputersLog) {
    // Two I/O error lines for different disks; the file form and the --root form of ioscan must
    // give the same scan of this log.
    std::ofstream(dir_ / "var" / "log" / "system.log")
        << "Dec 12 10:00:00 Mac zpt_agent[4]: check disk2: I/O error. read\n"
        << "Dec 12 11:00:00 Mac zpt_agent[4]: check disk3: I/O error. read\n";
    // The first form names the log file; the second passes only --root, and the test expects the
    // program to read var/log/system.log beneath it.
    for (const auto& where : {std::vector<std::string>{(dir_ / "var/log/system.log").string()},
                              std::vector<std::string>{"--root", dir_.string()}}) {
        std::vector<std::string> argv{kProbe, "ioscan"};
        argv.insert(argv.end(), where.begin(), where.end());
        const ProgramRun run = runProgram(argv);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        const auto result = nlohmann::json::parse(run.standardOutput);
        EXPECT_EQ(result["testResult"], "failed");
        // The test expects errors to begin with disk3 while errordict counts disk2 once, and
        // totalLines to be 3 for a log of two newline-ended lines.
        EXPECT_EQ(result["errors"][0]["disk"], "disk3");
        EXPECT_EQ(result["errordict"]["disk2"]["count"], 1);
        EXPECT_EQ(result["totalLines"], 3);
    }
}

TEST_F(ProbeDiskIoTest, IoscanSaysWhenTheLogCannotBeReadAndRefusesBadUsage) {
    const ProgramRun missing = runProgram({kProbe, "ioscan", (dir_ / "missing.log").string()});
    // A log that can't be read gives exit status 1 and names the file on standard error, yet
    // standard output still holds JSON with testResult passed.
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.standardError.find("missing.log"), std::string::npos) << missing.standardError;
    EXPECT_EQ(nlohmann::json::parse(missing.standardOutput)["testResult"], "passed");

    // Each of these is refused with exit status 2 and nothing on standard output: two files, a
    // file with --journal or --since-boot, --root without its folder, and an unknown option.
    for (const auto& args : {std::vector<std::string>{"a.log", "b.log"},
                             {"a.log", "--journal"},
                             {"--root"},
                             {"a.log", "--since-boot"},
                             {"--everything"}}) {
        std::vector<std::string> argv{kProbe, "ioscan"};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProgramRun run = runProgram(argv);
        EXPECT_EQ(run.exitStatus, 2) << args[0];
        EXPECT_TRUE(run.standardOutput.empty());
    }
}

TEST_F(ProbeDiskIoTest, LogoNamesTheMakerAndTheBadgeFound) {
    const fs::path logos = fs::path(KELVANE_RESOURCE_DIR) / "SMART Drive Company Logos";
    struct Case {
        const char* model;
        const char* logo;
        nlohmann::json image;
        nlohmann::json logoPath;
    };
    // image and logoPath hold a path or JSON null. A model made of ../ parts comes back as the
    // logo name with neither an image nor a logoPath.
    const Case cases[] = {
        {"CT500MX500SSD1", "crucial", (logos / "crucial.png").string(), (logos / "crucial.png").string()},
        {"HTS545050A7E380", "hitachi", (logos / "hitachi.png").string(),
         nullptr},  // "hts" is in the long list only
        {"Samsung SSD 860 EVO 500GB", "samsung", nullptr, nullptr},
        {"../../etc/passwd", "../../etc/passwd", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram({kProbe, "logo", c.model, "--resources", KELVANE_RESOURCE_DIR});
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        const auto answer = nlohmann::json::parse(run.standardOutput);
        EXPECT_EQ(answer["logo"], c.logo) << c.model;
        EXPECT_EQ(answer["image"], c.image) << c.model;
        EXPECT_EQ(answer["logoPath"], c.logoPath) << c.model;
    }
    // Without a model the logo command is refused with status 2.
    EXPECT_EQ(runProgram({kProbe, "logo"}).exitStatus, 2);
}

}  // namespace
}  // namespace kelvane::testing
