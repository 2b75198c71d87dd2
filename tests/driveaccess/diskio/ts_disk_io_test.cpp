/*
 * Tests the reading of agent I/O error lines from a system log. parseIOerror is checked on single
 * lines, for what it accepts and refuses and for its letter case and blank handling.
 * DiskIOStatusTest writes a system.log per test and runs diskIOStatus over it with a fixed scan
 * time. The checks cover the order of errors, the per-disk first time and count, line counting,
 * and the result for a missing or unreadable log.
 */
#include "driveaccess/diskio/ts_disk_io.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/value_json.h"

namespace kelvane::driveaccess::diskio {
namespace {

namespace fs = std::filesystem;

// An agent line: time, host, "zpt_agent[412]: SMART check on <disk>: <error>", then " (read, block
// 88)".
std::string agentLine(const std::string& time, const std::string& disk,
                      const std::string& error = "I/O error.") {
    return time + " Studio-Mac zpt_agent[412]: SMART check on " + disk + ": " + error + " (read, block 88)";
}

TEST(ParseIOerror, TakesTimeDiskAndErrorFromAnAgentLine) {
    const auto record = TsDiskIO::parseIOerror(agentLine("Dec  3 10:00:07", "disk12"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->time, "Dec  3 10:00:07");
    EXPECT_EQ(record->disk, "disk12");
    // The error is everything after "disk12: ", including the text in parentheses.
    EXPECT_EQ(record->error, "I/O error. (read, block 88)");
}

TEST(ParseIOerror, RefusesLinesThatAreNotAgentErrors) {
    const char* lines[] = {
        "Dec  3 10:00:07 Studio-Mac zpt_agent[412]: SMART check on disk100: I/O error.",  // three digits
        "Dec  3 10:00:07 Studio-Mac kernel[0]: SMART check on disk2: I/O error.",         // another writer
        "Dec  3 10:00:07 Studio-Mac zpt_agent[123456]: check on disk2: I/O error.",       // six-digit pid
        "boot Dec  3 10:00:07 Studio-Mac zpt_agent[412]: check on disk2: I/O error.",     // not at the start
        "Dec  3 10:00:07 Studio-Mac zpt_agent[412]: check on disk2: read failed",         // no I/O error
        "",
    };
    for (const char* line : lines) EXPECT_FALSE(TsDiskIO::parseIOerror(line)) << line;
}

// Matching ignores letter case and accepts any run of spaces or tabs. disk and error keep the
// line's own case and inner spacing.
TEST(ParseIOerror, IgnoresLetterCaseAndTakesAnyBlanks) {
    const auto record = TsDiskIO::parseIOerror("DEC 3  10:00:07 host ZPT_AGENT[7]:\tx DISK2:  i/o   ERROR.");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->disk, "DISK2");
    EXPECT_EQ(record->error, "i/o   ERROR.");
}

class DiskIOStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so each test gets a folder of
        // its own.
        dir_ = fs::temp_directory_path() / ("kelvane-diskio-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Overwrites system.log with one line per element, each ended by '\n'.
    fs::path log(const std::vector<std::string>& lines) const {
        std::ofstream out(dir_ / "system.log", std::ios::binary);
        for (const auto& line : lines) out << line << '\n';
        return dir_ / "system.log";
    }

    static Value status(const fs::path& file) {
        // The clock lambda always returns 12 December 2026 at 09:00, so testDate does not depend
        // on the real time.
        const auto scanTime =
            std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{9};
        return TsDiskIO(file, [=] { return scanTime; }).diskIOStatus();
    }

    fs::path dir_;
};

TEST_F(DiskIOStatusTest, ErrorsNewestFirstAndEachDiskKeepsItsOldestTimeAndCount) {
    // Four agent errors follow a boot line that is not an error. disk2 fails at 10:00, 11:00 and
    // 12:00, so it keeps 10:00 with a count of 3. disk3 fails once, at 10:30.
    const Value result = status(log({
        "Dec 12 09:59:00 Studio-Mac kernel[0]: boot",
        agentLine("Dec 12 10:00:00", "disk2"),
        agentLine("Dec 12 10:30:00", "disk3"),
        agentLine("Dec 12 11:00:00", "disk2"),
        agentLine("Dec 12 12:00:00", "disk2"),
    }));
    std::vector<std::string> times;
    for (const Value& e : *result.find("errors")->array()) times.push_back(e.find("time")->stringOr());
    EXPECT_EQ(times, (std::vector<std::string>{"Dec 12 12:00:00", "Dec 12 11:00:00", "Dec 12 10:30:00",
                                               "Dec 12 10:00:00"}));
    EXPECT_EQ(toJson(*result.find("errordict")),
              nlohmann::json::parse(R"({"disk2": {"time": "Dec 12 10:00:00", "count": 3},
                                        "disk3": {"time": "Dec 12 10:30:00", "count": 1}})"));
    EXPECT_EQ(result.find("testResult")->stringOr(), "failed");
    EXPECT_EQ(result.find("isPass")->toInt64(), 0);
    EXPECT_EQ(result.find("totalErrors")->toInt64(), 4);
    EXPECT_EQ(result.find("totalLines")->toInt64(), 6);  // five lines and the empty piece after the last feed
    EXPECT_EQ(result.find("testDate")->stringOr().substr(0, 4), "2026");
    // Exactly seven keys: testResult, isPass, totalLines, totalErrors, errors, errordict and
    // testDate.
    EXPECT_EQ(result.dictionary()->size(), 7u);
}

TEST_F(DiskIOStatusTest, LinesTheFilterDropsAreNotErrors) {
    struct Case {
        const char* why;
        std::string line;
    };
    const Case cases[] = {
        {"says null", agentLine("Dec 12 10:00:00", "disk2", "I/O error. device (null)")},
        {"no full stop after the error", agentLine("Dec 12 10:00:00", "disk2", "I/O error")},
        {"I/O error only without the full stop",
         agentLine("Dec 12 10:00:00", "disk2", "I/O error: timeout.")},
        {"three-digit disk", agentLine("Dec 12 10:00:00", "disk100")},
        {"kept by the filter but not the pattern", "zpt_agent: disk2: I/O error."},
    };
    for (const Case& c : cases) {
        // A single line plus the empty piece after its feed gives totalLines 2.
        const Value result = status(log({c.line}));
        EXPECT_EQ(result.find("testResult")->stringOr(), "passed") << c.why;
        EXPECT_EQ(result.find("isPass")->toInt64(), 1) << c.why;
        EXPECT_EQ(result.find("totalLines")->toInt64(), 2) << c.why;
    }
}

TEST_F(DiskIOStatusTest, AMissingOrUnreadableLogIsAnEmptyOne) {
    // A file that does not exist and a directory both give the empty result. testDate is checked
    // only as a string and then erased, so the rest can be compared as a whole.
    for (const fs::path& file : {dir_ / "missing.log", dir_}) {
        nlohmann::json result = toJson(status(file));
        EXPECT_TRUE(result["testDate"].is_string()) << file;
        result.erase("testDate");
        EXPECT_EQ(result, nlohmann::json::parse(R"({"testResult": "passed", "isPass": 1, "totalLines": 0,
                                                    "totalErrors": 0, "errors": [], "errordict": {}})"))
            << file;
    }
}

}  // namespace
}  // namespace kelvane::driveaccess::diskio
