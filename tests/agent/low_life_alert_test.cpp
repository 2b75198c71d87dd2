#include "agent/low_life_alert.h"

#include <gtest/gtest.h>

#include "menu_test_world.h"

namespace kelvane::agent {
namespace {

using testing::driveRecord;

TEST(LowLifeAlertTest, TitleAndWhetherToWarnFollowLifeAndThreshold) {
    struct Case {
        std::uint64_t threshold;
        std::optional<std::int64_t> life;
        std::optional<std::string> title;  // nothing: no alert
    };
    const Case cases[] = {
        {5, 6, std::nullopt},
        {5, 5, "WARNING:  5% Drive life remaining"},
        {5, 4, "WARNING:  4% Drive life remaining"},
        {5, 2, "WARNING:  2% Drive life remaining"},
        {5, 1, "WARNING: < 1% Drive life remaining"},
        {5, 0, "WARNING: < 0% Drive life remaining"},
        {5, std::nullopt, std::nullopt},
        {20, 20, "WARNING:  20% Drive life remaining"},
        {20, 21, std::nullopt},
    };
    for (const auto& c : cases) {
        auto alert = lowLifeAlertFor(driveRecord("disk2", c.life), c.threshold);
        const auto where = "threshold " + std::to_string(c.threshold) + ", life " +
                           (c.life ? std::to_string(*c.life) : "none");
        ASSERT_EQ(alert.has_value(), c.title.has_value()) << where;
        if (alert) {
            EXPECT_EQ(alert->title, *c.title) << where;
            EXPECT_EQ(alert->critical, *c.life < 2) << where;
        }
    }
}

TEST(LowLifeAlertTest, NamesTheDriveAndCarriesItsFactsBack) {
    auto alert = lowLifeAlertFor(driveRecord("disk2", 3, "WDC WD20EARX", "Data,Backup"), 5);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->identifier, "SN-disk2");
    EXPECT_EQ(alert->subtitle, "Model:  WDC WD20EARX");
    EXPECT_EQ(alert->body, "Serial: SN-disk2");
    EXPECT_EQ(alert->userInfo, (Dictionary{{"bsd", Value("disk2")},
                                           {"model", Value("WDC WD20EARX")},
                                           {"sn", Value("SN-disk2")},
                                           {"volumes", Value("Data,Backup")},
                                           {"lifeRemaining", Value::i64(3)}}));
    EXPECT_EQ(notificationResponseLogLine(alert->userInfo),
              "AGT didReceiveNotificationResponse  vols: Data,Backup  bsd: disk2  model: WDC WD20EARX  "
              "sn: SN-disk2  drive life: 3");
}

TEST(LowLifeAlertTest, ResponseWithoutUserInfoStillLogsEveryField) {
    EXPECT_EQ(notificationResponseLogLine({}),
              "AGT didReceiveNotificationResponse  vols: (null)  bsd: (null)  model: (null)  sn: (null)  "
              "drive life: (null)");
}

}  // namespace
}  // namespace kelvane::agent
