// The wear-forecast alert: off unless the person switches it on; then a drive above the
// threshold whose life is forecast to reach it within 30 days raises a notification of its own
// kind, beside (never replacing) its low-life alert.

#include "agent/wear_forecast_alert.h"

#include <gtest/gtest.h>

#include "foundation/time/local_time.h"
#include "menu_test_world.h"

namespace kelvane::agent {
namespace {

using testing::driveRecord;
using testing::MenuWorld;

Dictionary forecastRecord(const std::string& bsd, std::int64_t life, timefmt::WallTime now, int daysAhead) {
    auto record = driveRecord(bsd, life);
    record["Drive WearRate"] = 4.5;
    record["Drive LifeForecast"] =
        timefmt::formatLocalTime(now + std::chrono::hours(24 * daysAhead), 0).substr(0, 10);
    return record;
}

std::vector<std::string> categoryNames(MenuWorld& w) {
    std::vector<std::string> names;
    for (const auto& category : w.notifications().categories()) names.push_back(category.identifier);
    return names;
}

TEST(WearForecastAlertTest, OffByDefault) {
    MenuWorld w;
    EXPECT_EQ(categoryNames(w), std::vector<std::string>{"Low_life_alert"});
    const auto now = w.world.dispatcher.now();
    w.onMain([&] { w.app.checkWearForecastAlert(forecastRecord("disk1", 20, now, 10)); });
    EXPECT_TRUE(w.notifications().shown().empty());
}

TEST(WearForecastAlertTest, SwitchedOnItWarnsOfDrivesForecastWithinThirtyDays) {
    MenuWorld w(nlohmann::json{{"wearForecastAlert", true}});
    EXPECT_EQ(categoryNames(w), (std::vector<std::string>{"Low_life_alert", "Wear_forecast_alert"}));
    const auto now = w.world.dispatcher.now();
    const auto soon = forecastRecord("disk1", 20, now, 10);
    w.onMain([&] {
        w.app.checkWearForecastAlert(soon);
        w.app.checkWearForecastAlert(forecastRecord("disk2", 20, now, 45));  // not yet
        w.app.checkWearForecastAlert(driveRecord("disk3", 20));              // no forecast
        w.app.checkWearForecastAlert(forecastRecord("disk4", 4, now, 1));    // low already
    });
    const auto shown = w.notifications().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].identifier, "SN-disk1 wear forecast");
    EXPECT_EQ(shown[0].categoryIdentifier, "Wear_forecast_alert");
    const std::string date = stringAt(soon, "Drive LifeForecast");
    EXPECT_EQ(shown[0].title, "Drive wearing fast: 20% life left, 5% expected by " + date);
    EXPECT_EQ(shown[0].subtitle, "Model:  Model disk1");
    EXPECT_EQ(stringAt(shown[0].userInfo, "lifeForecast"), date);
}

}  // namespace
}  // namespace kelvane::agent
