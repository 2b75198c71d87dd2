// Health indicators and low-life alerts on a launched agent: the dots and titles of the drive
// items, the pulsating icon, and the notifications with the person's answers.

#include <gtest/gtest.h>

#include "menu_test_world.h"

namespace kelvane::agent {
namespace {

using testing::driveRecord;
using testing::MenuWorld;

// Each case gets a fresh world with one drive at the default threshold. A life of 5 or below gives
// the partially available dot and a pulsing icon, while 6 stays available. A drive without a life
// shows no dot and no percentage in its title.
TEST(HealthIndicatorsTest, DotTitleAndPulseFollowTheThreshold) {
    struct Case {
        std::optional<std::int64_t> life;
        std::string image, title;
        bool pulsating;
    };
    const Case cases[] = {
        {6, "NSStatusAvailableFlat", "Disk (6%)", false},
        {5, "NSStatusPartiallyAvailableFlat", "Disk (5%)", true},
        {0, "NSStatusPartiallyAvailableFlat", "Disk (0%)", true},
        {std::nullopt, "NSStatusNone", "Disk", false},
    };
    for (const auto& c : cases) {
        MenuWorld w;
        w.attach(driveRecord("disk2", c.life, "Disk"));
        const auto where = c.life ? std::to_string(*c.life) : "none";
        // The drive's item is taken to be the last visible item.
        auto items = w.visibleItems();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().title, c.title) << where;
        EXPECT_EQ(items.back().imageName, c.image) << where;
        EXPECT_EQ(w.pulsating(), c.pulsating) << where;
    }
}

// No setting and a setting of 0 both act as 5, so 5 is low and 6 is not. A setting of 20 makes 20
// low. A low drive is notified once, as it attaches.
TEST(HealthIndicatorsTest, ThresholdComesFromTheSettingAndZeroMeansFive) {
    struct Case {
        nlohmann::json defaults;
        std::int64_t life;
        bool low;
    };
    const Case cases[] = {{nlohmann::json::object(), 5, true},
                          {{{"lowLifeAlertThreshold", 0}}, 5, true},
                          {{{"lowLifeAlertThreshold", 0}}, 6, false},
                          {{{"lowLifeAlertThreshold", 20}}, 20, true}};
    for (const auto& c : cases) {
        MenuWorld w(c.defaults);
        w.attach(driveRecord("disk2", c.life));
        EXPECT_EQ(w.pulsating(), c.low) << c.defaults.dump() << " life " << c.life;
        EXPECT_EQ(w.notifications().shown().size(), c.low ? 1u : 0u) << c.defaults.dump();
    }
}

TEST(HealthIndicatorsTest, AThresholdChangedByAnotherProgramDecidesTheNextAlertAndStays) {
    MenuWorld w(nlohmann::json{{"lowLifeAlertThreshold", 5}});
    w.attach(driveRecord("disk2", 8));
    EXPECT_FALSE(w.pulsating());
    EXPECT_TRUE(w.notifications().shown().empty());

    // The settings window writes a new threshold into the agent's settings.
    w.world.software.defaults.changeFromOutside("lowLifeAlertThreshold", Value::i64(10));
    // The drain lets the agent handle the change notice before the checks run.
    w.world.dispatcher.drain();
    EXPECT_TRUE(w.pulsating()) << "the icon follows at once";
    EXPECT_EQ(w.app.lowLifeThreshold(), 10u);
    EXPECT_EQ(w.world.messages(),
              std::vector<std::string>{"AGT low-life threshold is now 10% (the settings changed)"});
    w.reread(driveRecord("disk2", 8));  // the log timer's next pass
    // The alert waits for a read: only after the next pass does a notification for life 8 appear
    // under the new threshold of 10.
    EXPECT_EQ(w.notifications().shown().size(), 1u);

    // The agent's own writes leave the other program's value alone.
    w.onMain([&] { w.app.setShouldUpdate(true); });
    EXPECT_EQ(w.world.software.defaults.object("lowLifeAlertThreshold"), Value::i64(10));

    // Taken away again, the threshold is the default once more.
    w.world.software.defaults.changeFromOutside("lowLifeAlertThreshold", std::nullopt);
    // Removing the key brings back the default of 5, under which life 8 is not low, so the icon
    // stops pulsing.
    w.world.dispatcher.drain();
    EXPECT_FALSE(w.pulsating());
}

// Two low drives still lay a single yellow overlay on the unchanged MenuIcon. The pulse continues
// while any attached drive is low, and stops once none is, whether the drive leaves or reads
// healthy.
TEST(HealthIndicatorsTest, PulseStopsWhenTheLastLowDriveLeavesOrRecovers) {
    MenuWorld w;
    w.attach(driveRecord("disk1", 3));
    w.attach(driveRecord("disk2", 4));
    w.attach(driveRecord("disk3", 90));
    ASSERT_EQ(w.item().overlays().size(), 1u);
    EXPECT_EQ(w.item().overlays()[0].imageName, "MenuIconYellow");
    EXPECT_EQ(w.item().imageName(), "MenuIcon");

    w.detach("disk1");
    EXPECT_TRUE(w.pulsating());
    w.reread(driveRecord("disk2", 40));  // a replaced part: the drive reads healthy again
    EXPECT_FALSE(w.pulsating());
    w.reread(driveRecord("disk2", 4));
    EXPECT_TRUE(w.pulsating());
    w.detach("disk2");
    EXPECT_FALSE(w.pulsating());
}

TEST(HealthIndicatorsTest, StartingTwiceLaysOneYellowIconAndStoppingIsHarmless) {
    MenuWorld w;
    w.onMain([&] {
        // Stopping before any start must not fail, and the second start must not add a second
        // overlay.
        w.app.stop_pulsateIcon();
        w.app.start_pulsateIcon();
        w.app.start_pulsateIcon();
    });
    ASSERT_EQ(w.item().overlays().size(), 1u);
    const auto pulse = w.item().overlays()[0].animation;  // overlays() hands out a copy
    // The overlay fades between 0.1 and 0.9 opacity over 0.9 seconds, back and forth without end.
    EXPECT_EQ(pulse.fromOpacity, 0.1);
    EXPECT_EQ(pulse.toOpacity, 0.9);
    EXPECT_EQ(pulse.durationSeconds, 0.9);
    EXPECT_TRUE(pulse.autoreverses && pulse.repeatsForever);
}

TEST(HealthIndicatorsTest, ItemOfADriveThatLeftTheTableKeepsItsLook) {
    MenuWorld w;
    w.attach(driveRecord("disk2", 50, "Disk"));
    // Removing the entry straight from the table, without detaching, leaves an item whose drive
    // has no record.
    w.app.drivesDict().remove("disk2");  // gone from the table, its item not yet removed
    // With no record to read, the item keeps the title and dot it had at 50%.
    w.onMain([&] { w.app.updateHealthIndicators(); });
    EXPECT_EQ(w.visibleItems().back().title, "Disk (50%)");
    EXPECT_EQ(w.visibleItems().back().imageName, "NSStatusAvailableFlat");
}

// disk1 at 3 and disk2 at 1 are low, and disk3 at 60 is not. Rereading disk1 at 2 replaces its
// notification under the same identifier, so two stay shown while three were delivered in all.
TEST(LowLifeAlertsTest, OneNotificationPerLowDriveReplacedAtEachPass) {
    MenuWorld w;
    w.attach(driveRecord("disk1", 3));
    w.attach(driveRecord("disk2", 1));
    w.attach(driveRecord("disk3", 60));
    w.reread(driveRecord("disk1", 2));

    auto shown = w.notifications().shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].identifier, "SN-disk1");
    // The title puts two spaces before a plain number, and a life of 1 reads as less than 1%.
    EXPECT_EQ(shown[0].title, "WARNING:  2% Drive life remaining");
    EXPECT_EQ(shown[1].title, "WARNING: < 1% Drive life remaining");
    EXPECT_EQ(w.notifications().delivered().size(), 3u);
    EXPECT_EQ(shown[0].categoryIdentifier, "Low_life_alert");
    EXPECT_EQ(shown[0].delaySeconds, 0.1);
    EXPECT_EQ(w.app.willPresentNotification(shown[0]), 7u);
}

TEST(LowLifeAlertsTest, OlderSystemsGetOneInfoButtonInsteadOfACategory) {
    // On the system version given here, no categories are registered, and the alert carries an
    // Info action button and an empty category instead.
    MenuWorld w(nlohmann::json::object(), "10.13.6");
    EXPECT_TRUE(w.notifications().categories().empty());
    w.attach(driveRecord("disk2", 3));
    ASSERT_EQ(w.notifications().shown().size(), 1u);
    EXPECT_EQ(w.notifications().shown()[0].actionButtonTitle, "Info");
    EXPECT_EQ(w.notifications().shown()[0].categoryIdentifier, "");
}

TEST(LowLifeAlertsTest, EveryAnswerIsLoggedAndNothingElseHappens) {
    // The custom info action, the default click and a dismissal are all handled alike.
    for (const std::string action :
         {"low_life_info", platform::kDefaultActionIdentifier, platform::kDismissActionIdentifier}) {
        MenuWorld w;
        w.attach(driveRecord("disk4", 2, "ST2000DM008-2FR102", "Media,Backup"));
        const auto before = w.world.messages().size();
        // respond finds the notification by its identifier, which matches the sn in the logged
        // line.
        w.onMain([&] { ASSERT_TRUE(w.notifications().respond("SN-disk4", action)); });
        auto messages = w.world.messages();
        // Each answer adds exactly one log line with the volumes, BSD name, model, serial and
        // life. The pulse stays on because the drive is still low.
        ASSERT_EQ(messages.size(), before + 1) << action;
        EXPECT_EQ(
            messages.back(),
            "AGT didReceiveNotificationResponse  vols: Media,Backup  bsd: disk4  model: ST2000DM008-2FR102  "
            "sn: SN-disk4  drive life: 2")
            << action;
        EXPECT_TRUE(w.pulsating());
    }
}

}  // namespace
}  // namespace kelvane::agent
