// The update check on the virtual clock: the menu's check and the timer hand the request to the
// running main application, or launch it with the reason in "checkSWupdate".

#include <gtest/gtest.h>

#include "agent_test_world.h"
#include "ipc_test_client.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorld;
using testing::Client;

// This is the bundle identifier under which the workspace records the main application as running
// or opened.
constexpr const char* kMainApplication = "com.tessaro.Kelvane";
// These are the arguments expected with "checkForUpdate_dialog": true when a person asks, through
// the menu or a client, and false when the timer fires.
const Array kUserRequest{Value(true)}, kTimerRequest{Value(false)};

// A null period leaves TSCheckForUpdate out of the bundle, which the no-period test relies on.
nlohmann::json bundleWithPeriod(nlohmann::json period) {
    nlohmann::json bundle{{"CFBundleName", "Kelvane Agent"}};
    if (!period.is_null()) bundle["TSCheckForUpdate"] = period;
    return bundle;
}

// A launched agent whose main application may run and hold a connection to it.
struct UpdateWorld {
    // The period is in seconds. The constructor finishes launching the agent, then clears the log
    // so each test sees only its own lines.
    explicit UpdateWorld(nlohmann::json period = 86400, nlohmann::json defaults = nlohmann::json::object())
        : world(std::move(defaults), "14.2", bundleWithPeriod(std::move(period))) {
        onMain([&] { app.applicationDidFinishLaunching(); });
        world.log->clear();
    }
    // The dispatcher is shut down in the destructor body, while app and client are still alive.
    ~UpdateWorld() { world.dispatcher.shutdown(); }

    // The task is queued on the main queue, and drain runs it before onMain returns.
    void onMain(std::function<void()> task) {
        world.dispatcher.mainQueue()->async(std::move(task));
        world.dispatcher.drain();
    }
    // The main application starts (or quits) and, while it runs, connects as applications do.
    void mainApplication(bool running) {
        world.software.workspace.setRunning(kMainApplication, running);
        // The client is made only once, so a later start does not connect twice, and a quit does
        // not drop the connection.
        if (running && !client) {
            client = std::make_unique<Client>(world.software.ipc, platform::sim::SimPeer{"Kelvane", 77});
            // This clears the log line written for the new connection.
            world.log->clear();  // the connection's line
        }
    }
    // The person picks a command of the status menu.
    void chooseMenuItem(const std::string& title) {
        // Every entry with a matching title is chosen, and an unknown title chooses nothing.
        auto& item = *world.software.statusBar.item();
        for (const auto& entry : item.menu())
            if (entry.title == title) item.choose(entry.id);
    }
    // This is the launch reason the agent stores: 3 after the menu's check and 2 after a timer
    // firing, as the cases below expect.
    std::optional<Value> checkReason() const { return world.software.defaults.object("checkSWupdate"); }
    // With no connected client, no dialog request could have been received.
    std::vector<std::pair<std::string, Array>> dialogs() const {
        return client ? client->received() : std::vector<std::pair<std::string, Array>>{};
    }

    AgentWorld world;
    AppDelegate app{world.platform, nullptr};
    std::unique_ptr<Client> client;
};

using Calls = std::vector<std::pair<std::string, Array>>;
using Lines = std::vector<std::string>;

// If the application is running, the check goes over its connection and nothing is launched or
// stored. Otherwise the agent launches it with reason 3. It sends no dialog request then, because
// no client has connected.
TEST(UpdateCheckTest, TheMenusCheckAsksARunningApplicationOrLaunchesIt) {
    struct Case {
        bool running;
        Lines log;
        std::optional<Value> reason;
        Calls dialogs;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {true, {"AGT Check For Updates..."}, std::nullopt, {{"checkForUpdate_dialog", kUserRequest}}, {}},
        {false,
         {"AGT Check For Updates...", "AGT checkForUpdateNow  launch app", "AGT menu Open Kelvane...",
          "AGT menu Open Kelvane sts: 1  url: file:///Applications/Kelvane.app/"},
         Value(std::int64_t{3}),
         {},
         {kMainApplication}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running ? "running" : "not running");
        UpdateWorld w;
        w.mainApplication(c.running);
        w.onMain([&] { w.chooseMenuItem("Check for Updates…"); });
        EXPECT_EQ(w.world.messages(), c.log);
        EXPECT_EQ(w.checkReason(), c.reason);
        EXPECT_EQ(w.dialogs(), c.dialogs);
        EXPECT_EQ(w.world.software.workspace.opened(), c.opened);
    }
}

// The result depends on whether the fixture's "applications" list contains the main application. A
// found application logs status 1 with its URL, and an empty list logs status 0 with "(null)".
TEST(UpdateCheckTest, OpeningTheApplicationLogsWhetherItOpenedAndWhere) {
    struct Case {
        nlohmann::json applications;
        std::string outcome;
    };
    const Case cases[] = {
        {{kMainApplication}, "AGT menu Open Kelvane sts: 1  url: file:///Applications/Kelvane.app/"},
        {nlohmann::json::array(), "AGT menu Open Kelvane sts: 0  url: (null)"},
    };
    for (const auto& c : cases) {
        auto fixture = testing::softwareFixture();
        fixture["applications"] = c.applications;
        AgentWorld world;
        platform::sim::SimSoftware software(fixture, world.root);
        // The platform is pointed at this software's workspace, so the launch sees the edited
        // application list.
        world.platform.workspace = &software.workspace;
        AppDelegate app(world.platform, nullptr);
        app.launchApplication();
        EXPECT_EQ(world.messages(), (Lines{"AGT menu Open Kelvane...", c.outcome}));
    }
}

// Switching on fires the timer at once, then every 3600 s. The not-running case launches with
// reason 2 on the first firing, so only the second firing yields a dialog.
TEST(UpdateCheckTest, TheTimerChecksAtOnceThenEveryPeriod) {
    struct Case {
        bool running;
        Lines firstFiring;
        std::optional<Value> reason;
        Calls dialogs;  // after two firings (a launched application runs by the second)
    };
    const Case cases[] = {
        {true,
         {"AGT setShouldUpdate: 1", "AGT sw-udate-timer start", "AGT sw-update-timer event"},
         std::nullopt,
         {{"checkForUpdate_dialog", kTimerRequest}, {"checkForUpdate_dialog", kTimerRequest}}},
        {false,
         {"AGT setShouldUpdate: 1", "AGT sw-udate-timer start", "AGT sw-update-timer event  launch app",
          "AGT menu Open Kelvane...", "AGT menu Open Kelvane sts: 1  url: file:///Applications/Kelvane.app/"},
         Value(std::int64_t{2}),
         {{"checkForUpdate_dialog", kTimerRequest}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running ? "running" : "not running");
        UpdateWorld w(3600);
        w.mainApplication(c.running);
        w.onMain([&] { w.app.setShouldUpdate(true); });
        EXPECT_EQ(w.world.messages(), c.firstFiring);
        EXPECT_EQ(w.checkReason(), c.reason);
        // The switch is also stored in the defaults.
        EXPECT_EQ(w.world.software.defaults.object("KelvaneShouldUpdateAutomatically"), Value(true));
        // The launched application runs from now on: the next firing asks it over its connection.
        if (!c.running) w.mainApplication(true);
        w.world.log->clear();
        // Nothing is logged 3599 s after the first firing; the next firing comes 1 s later.
        w.world.dispatcher.runFor(3599s);
        EXPECT_EQ(w.world.messages(), Lines{});
        w.world.dispatcher.runFor(2s);
        EXPECT_EQ(w.world.messages().back(), "AGT sw-update-timer event");
        EXPECT_EQ(w.dialogs(), c.dialogs);
    }
}

// Switching off when no timer runs logs no cancel line.
TEST(UpdateCheckTest, SwitchingOffStopsTheTimerAndLogsOnlyWhatHappened) {
    UpdateWorld w;
    w.onMain([&] { w.app.setShouldUpdate(false); });
    EXPECT_EQ(w.world.messages(), Lines{"AGT setShouldUpdate: 0"});

    w.mainApplication(true);
    w.onMain([&] {
        w.app.setShouldUpdate(true);
        // On then off in one task may let the immediate firing send one dialog, but no timer
        // survives to fire over 72 hours.
        w.app.setShouldUpdate(false);
    });
    w.world.log->clear();
    w.world.dispatcher.runFor(std::chrono::hours(72));
    EXPECT_EQ(w.world.messages(), Lines{});
    EXPECT_LE(w.dialogs().size(), 1u);
    EXPECT_EQ(w.world.software.defaults.object("KelvaneShouldUpdateAutomatically"), Value(false));
}

// Only a running timer produces the cancel line.
TEST(UpdateCheckTest, SwitchingOffCancelsARunningTimer) {
    UpdateWorld w;
    w.mainApplication(true);
    w.onMain([&] { w.app.setShouldUpdate(true); });
    w.world.log->clear();
    w.onMain([&] { w.app.setShouldUpdate(false); });
    EXPECT_EQ(w.world.messages(), (Lines{"AGT setShouldUpdate: 0", "AGT sw-update-timer canceled"}));
}

TEST(UpdateCheckTest, WithoutAUsablePeriodNoTimerRuns) {
    // Absent, zero, negative, string, boolean and far too large values are all refused as a
    // period. Because no timer starts, switching off logs no cancel line.
    for (const auto& period : {nlohmann::json(), nlohmann::json(0), nlohmann::json(-5),
                               nlohmann::json("86400"), nlohmann::json(true), nlohmann::json(1e30)}) {
        SCOPED_TRACE(period.dump());
        UpdateWorld w(period);
        w.mainApplication(true);
        w.onMain([&] { w.app.setShouldUpdate(true); });
        w.world.dispatcher.runFor(std::chrono::hours(48));
        EXPECT_EQ(w.world.messages(),
                  (Lines{"AGT setShouldUpdate: 1", "AGT sw-udate-timer start",
                         "AGT sw-update-timer not started: no period in TSCheckForUpdate"}));
        EXPECT_EQ(w.dialogs(), Calls{});
        w.world.log->clear();
        w.onMain([&] { w.app.setShouldUpdate(false); });
        EXPECT_EQ(w.world.messages(), Lines{"AGT setShouldUpdate: 0"});
    }
}

// With the switch already stored, start-up starts the timer. Its first firing finds no running
// application and launches it with reason 2.
TEST(UpdateCheckTest, AStoredSwitchStartsTheTimerAtStartUp) {
    UpdateWorld w(86400, {{"KelvaneShouldUpdateAutomatically", true}});
    // Start-up found the main application not running: it was launched for a timer check.
    EXPECT_EQ(w.checkReason(), Value(std::int64_t{2}));
    EXPECT_EQ(w.world.software.workspace.opened(), std::vector<std::string>{kMainApplication});
}

// A client's "checkForUpdateNow" is answered with true once the running application has been sent
// a user-request dialog.
TEST(UpdateCheckTest, AClientsCheckAnswersWhetherTheRunningApplicationWasAsked) {
    UpdateWorld w;
    w.mainApplication(true);
    std::optional<Array> reply;
    w.onMain([&] { reply = Array{}; });
    w.client->connection->send("checkForUpdateNow", {}, [&](Array values) { reply = std::move(values); });
    // drain delivers the request, the forwarded dialog and the reply.
    w.world.dispatcher.drain();
    EXPECT_EQ(reply, Array{Value(true)});
    EXPECT_EQ(w.dialogs(), (Calls{{"checkForUpdate_dialog", kUserRequest}}));
}

}  // namespace
}  // namespace kelvane::agent
