// Reading history files back and the wear-trend keys of a record: the rows the history writer
// wrote come back as life points; the trend follows the file, also when it is replaced.

#include "agent/wear_trends.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/history_file.h"
#include "agent/smart_history.h"
#include "foundation/time/local_time.h"

namespace kelvane::agent {
namespace {

namespace fs = std::filesystem;
using timefmt::WallTime;

class WearTrendsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        folder_ = fs::temp_directory_path() / ("kelvane-wear-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string stampOfDay(int day) {
        return timefmt::recordStamp(WallTime(std::chrono::seconds(1790000000 + day * 86400)));
    }

    // An SSD record whose life attribute 231 reads `life`, with an unnamed attribute beside it.
    static Dictionary ssdRecord(std::int64_t life, int day) {
        auto attribute = [](const char* id, const char* name, std::int64_t value) {
            return Value(Dictionary{{"ID", id},
                                    {"attributeName", name},
                                    {"value", std::to_string(value)},
                                    {"threshold", "0"},
                                    {"fmt", "raw48"},
                                    {"rawValue", "1,234"}});
        };
        return Dictionary{{"Drive BSD", "disk3"},
                          {"Drive Model", "Wearing SSD"},
                          {"Drive SN", "W1"},
                          {"isNVMe", false},
                          {"Drive LifeRemaining", Value::i64(life)},
                          {"vsaDict", Dictionary{{"9", attribute("9", "Power On Hours", 100)},
                                                 {"231", attribute("231", "SSD Life Left", life)}}},
                          {"timestamp", stampOfDay(day)}};
    }

    fs::path folder_;
};

TEST_F(WearTrendsTest, RowsTheHistoryWroteComeBackWithTheirLife) {
    SmartHistory history(folder_, [] { return WallTime(); });
    for (int day = 0; day < 3; ++day) history.log_SMARTdata(ssdRecord(90 - day, day));
    const fs::path file = history.fileFor(ssdRecord(0, 0));
    std::ofstream(file, std::ios::app) << "2026-01-01 00:00:00.00,1,2\n"       // a row of another header
                                       << "yesterday,100,88,yesterday,1,2\n";  // no time stamp

    std::string error;
    const auto read = readHistoryFile(file, error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->header.columns.size(), 2u);
    EXPECT_EQ(read->header.columns[1].id, "231");
    EXPECT_EQ(read->header.columns[1].name, "SSD Life Left");
    EXPECT_EQ(read->header.columns[1].rawFormat, "raw48");
    ASSERT_EQ(read->rows.size(), 3u);
    EXPECT_EQ(read->skippedRows, 2u);
    EXPECT_EQ(read->rows[2].stamp, stampOfDay(2));
    EXPECT_EQ(read->rows[2].rawValues[1], "1234");
    EXPECT_EQ(lifeOfRow(read->header, read->rows[2], false), 88);
}

TEST_F(WearTrendsTest, FilesThatAreNoHistorySayWhy) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"empty", ""}, {"two lines", "time,1,time,1\n,a,,a\n"}, {"a report", "Model: X\nSerial: Y\nZ\n"}};
    for (const auto& c : cases) {
        std::ofstream(folder_ / "bad.csv", std::ios::trunc) << c.text;
        std::string error;
        EXPECT_FALSE(readHistoryFile(folder_ / "bad.csv", error)) << c.what;
        EXPECT_NE(error.find("bad.csv"), std::string::npos) << c.what;
    }
    std::string error;
    EXPECT_FALSE(readHistoryFile(folder_ / "missing.csv", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST_F(WearTrendsTest, ARecordGetsItsTrendOnceTheHistoryIsLongEnough) {
    SmartHistory history(folder_, [] { return WallTime(); });
    WearTrends trends([&history](const Dictionary& record) { return history.fileFor(record); });
    // One point lost every three days: 10 per 30 days. The readings are steps, and the line
    // through them runs a third of a point above the last step (60 on day 30), so it reaches 5
    // on day 196.
    Dictionary record;
    for (int day = 0; day <= 30; ++day) {
        record = ssdRecord(70 - day / 3, day);
        trends.addTrendKeys(record, 5);
        if (day < 7) {
            EXPECT_FALSE(find(record, "Drive WearRate")) << day;
            EXPECT_FALSE(find(record, "Drive LifeForecast")) << day;
        }
        history.log_SMARTdata(record);
    }
    ASSERT_TRUE(find(record, "Drive WearRate"));
    EXPECT_NEAR(find(record, "Drive WearRate")->toDouble(), 10.0, 0.5);
    EXPECT_EQ(stringAt(record, "Drive LifeForecast"), stampOfDay(196).substr(0, 10));

    // A history replaced under its name (as a header repair does, by renaming a new file over
    // it) is read again: here a flat one.
    const fs::path file = history.fileFor(record);
    const fs::path elsewhere = folder_ / "elsewhere";
    SmartHistory fresh(elsewhere, [] { return WallTime(); });
    for (int day = 31; day <= 60; ++day) fresh.log_SMARTdata(ssdRecord(60, day));
    fs::rename(elsewhere / file.filename(), file);
    record = ssdRecord(60, 61);
    trends.addTrendKeys(record, 5);
    EXPECT_EQ(find(record, "Drive WearRate")->toDouble(), 0.0);
    EXPECT_FALSE(find(record, "Drive LifeForecast"));
}

}  // namespace
}  // namespace kelvane::agent
