// The life history read back from a history file and the forecast sentence drawn from it.

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/smart_history.h"
#include "app/wear_forecast.h"

namespace kelvane::app {
namespace {

using Days = std::chrono::duration<double, std::ratio<86400>>;

// Each row's time is measured from this instant, and the forecast's date is checked as a count of
// days after it.
const TimePoint kStart = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01 UTC

std::string stamp(TimePoint time) {
    // The history rows carry local time, so the stamp is built with localtime_r and given a fixed
    // ".00" fraction; its first ten characters are the date that the forecast sentence is compared
    // with.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.00", &parts);
    return text;
}

// A history file of an SSD whose attribute 231 ("SSD Life Left") gives its life, one row per
// (day, life) pair, with a second attribute beside it.
std::string historyFile(const std::vector<std::pair<double, int>>& rows) {
    // There are two blocks of three columns, each led by its own time column, under three header
    // lines. In the first block, each row gives 100 for attribute 9 and the life for 231. In the
    // second block, it gives hours as day × 24 (std::to_string prints six decimals) and a raw life
    // of 0.
    std::string text =
        "time,9,231,time,9,231\n,Power On Hours,SSD Life Left,,Power On Hours,SSD Life Left\n"
        ",0,0,,raw48,raw48\n";
    for (const auto& [day, life] : rows) {
        // Fractional days are cut to whole seconds: day 10 becomes 864000 s after the start.
        const auto time = stamp(kStart + std::chrono::duration_cast<std::chrono::seconds>(Days(day)));
        text += time + ",100," + std::to_string(life) + "," + time + "," + std::to_string(day * 24) + ",0\n";
    }
    return text;
}

agent::HistoryFile read(const std::string& text) {
    // The process id in the name keeps concurrent test processes apart. The file is removed before
    // the result is checked, and a failed read records the error and returns an empty history, so
    // the caller's own assertions fail rather than the test crashing.
    const auto file =
        std::filesystem::temp_directory_path() / ("kelvane-app-history-" + std::to_string(::getpid()));
    std::ofstream(file) << text;
    std::string error;
    auto history = agent::readHistoryFile(file, error);
    std::filesystem::remove(file);
    EXPECT_TRUE(history) << error;
    return history.value_or(agent::HistoryFile{});
}

std::vector<SeriesPoint> lifeOf(const std::string& text) {
    return lifeSeries(read(text), false);
}

TEST(WearForecastTest, AStraightWearNamesTheDayTheThresholdIsMet) {
    // 100 → 90 over 100 days is 0.1 % a day: 5 % is reached 950 days after the start.
    std::vector<std::pair<double, int>> rows;
    // This makes eleven rows, one every ten days, with life 100, 99, … 90.
    for (int day = 0; day <= 100; day += 10) rows.push_back({day, 100 - day / 10});
    const auto forecast = forecastWear(lifeOf(historyFile(rows)), 5);
    ASSERT_EQ(forecast.kind, WearForecast::Kind::Reaches);
    EXPECT_NEAR(Days(forecast.when - kStart).count(), 950, 1);
    EXPECT_EQ(forecastSentence(forecast),
              "At this rate, life reaches the threshold around " + stamp(forecast.when).substr(0, 10) + ".");
}

TEST(WearForecastTest, SaysWhenThereIsNothingToForecast) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, int>> rows;
        WearForecast::Kind expected;
    } cases[] = {
        {"two rows", {{0, 100}, {1, 99}}, WearForecast::Kind::NotEnoughHistory},
        {"no rows", {}, WearForecast::Kind::NotEnoughHistory},
        {"six days of wear", {{0, 100}, {3, 90}, {6, 80}}, WearForecast::Kind::NotEnoughHistory},
        {"a month without wear", {{0, 80}, {15, 80}, {30, 80}}, WearForecast::Kind::NotEnoughHistory},
        {"a month of rising life", {{0, 80}, {15, 81}, {30, 82}}, WearForecast::Kind::NotEnoughHistory},
        {"already at the threshold", {{0, 10}, {1, 5}}, WearForecast::Kind::Reached},
    };
    // The two-row case that already reaches 5 expects Reached while the other two-row case expects
    // NotEnoughHistory, so the threshold check wins over the amount of history. Flat or rising
    // life over a month gives no forecast either.
    for (const auto& c : cases) {
        const auto forecast = forecastWear(lifeOf(historyFile(c.rows)), 5);
        EXPECT_EQ(forecast.kind, c.expected) << c.what;
    }
    // A default-constructed forecast yields the not-enough-history sentence.
    EXPECT_EQ(forecastSentence({}), "Not enough history for a forecast.");
}

TEST(HistorySeriesTest, LifeByTheAgentsRuleAndAttributesByTheirLeadingNumber) {
    // The row times carry a .50 fraction, and the raw fields use formats such as raw16(raw16);
    // both must parse for the series to have two points.
    const std::string file =
        "time,5,173,time,5,173\n,Reallocated Sector Count,Wear Leveling Count,,"
        "Reallocated Sector Count,Wear Leveling Count\n,10,0,,raw16(raw16),raw48\n"
        "2026-03-01 10:00:00.50,100,97,2026-03-01 10:00:00.50,0 (0 0),1200\n"
        "2026-03-02 10:00:00.00,99,96,2026-03-02 10:00:00.00,8 (0 8),1300\n";
    const auto history = read(file);
    const auto life = lifeSeries(history, false);  // 173 "wear leveling count" is a life attribute
    ASSERT_EQ(life.size(), 2u);
    EXPECT_EQ(life[1].value, 96);
    // Column 0 is attribute 5. With true, the raw field "8 (0 8)" is read up to its first number.
    const auto raw = columnSeries(history, 0, true);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[1].value, 8);  // the leading number of the formatted raw value
    // Index 7 lies past the two attribute columns, and the expected result is an empty series
    // rather than a failure.
    EXPECT_TRUE(columnSeries(history, 7, false).empty());
}

}  // namespace
}  // namespace kelvane::app
