// The main window on Qt's offscreen platform, with the real agent on the simulated computer on
// a private session bus: what a person sees of the drives, and of the agent coming and going.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/agent_link.h"
#include "app/application_service.h"
#include "app/attribute_table_model.h"
#include "app/drive_list_model.h"
#include "app/self_tests.h"
#include "app/views/agent_banner.h"
#include "app/views/drive_detail_view.h"
#include "app/views/history_chart_view.h"
#include "app/views/main_window.h"
#include "child_process.h"
#include "machine_fixture.h"
#include "platform/dbus/bus_connection.h"
#include "private_bus.h"
#include "recording_authority.h"

namespace kelvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::dbus::BusConnection;

// KELVANE_SOURCE_DIR comes from the build, so the machine descriptions are found wherever the
// tests run.
const fs::path kMachines = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines";

// Polls every 50 ms and lets Qt process events in between, so the window and its bus calls can
// make progress; after the limit the condition is tried once more, so a change in the last wait
// still counts.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
        if (condition()) return true;
        QTest::qWait(50);
    }
    return condition();
}

struct MainWindowTest : ::testing::Test {
    // One QApplication serves the whole suite on the offscreen platform; argc and argv are static
    // because QApplication keeps references to them for its lifetime.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "app_window_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() { application.reset(); }
    static inline std::unique_ptr<QApplication> application;

    kelvane::testing::PrivateBus bus;
    // The folder name carries both the process id and the test name, so each test starts from its
    // own empty tree.
    fs::path root =
        fs::temp_directory_path() / ("kelvane-app-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path dumpedDefaults = root / "dumped-defaults.json";
    // Written by the window and read by the agent; a test writes it first to check what the window
    // keeps.
    fs::path agentDefaults = root / "agent-settings.json";  // the agent's settings file on Linux
    std::unique_ptr<kelvane::testing::ChildProcess> agentProcess;
    std::unique_ptr<AgentLink> link;
    // With no bus connection the self-tests cannot reach any helper, which the first test reads as
    // "no system bus".
    std::unique_ptr<SelfTests> selfTests = std::make_unique<SelfTests>(nullptr);
    std::unique_ptr<MainWindow> window;

    // The window goes first because it holds references to the link and the self-tests; the agent
    // is stopped before its folder is removed.
    void TearDown() override {
        window.reset();
        link.reset();
        selfTests.reset();
        agentProcess.reset();
        fs::remove_all(root);
    }

    // The agent runs on the simulated computer under root/sim and, when it stops, writes its
    // settings to the dumped-defaults file, which tests read after calling stop.
    void startAgent(const fs::path& machine) {
        fs::create_directories(root);
        agentProcess = std::make_unique<kelvane::testing::ChildProcess>(
            std::vector<std::string>{KELVANE_AGENT_BINARY, "--desktop", "dbus", "--root",
                                     (root / "sim").string(), "--machine", machine.string(),
                                     "--dump-defaults", dumpedDefaults.string()},
            bus.environment());
    }
    // `updateCheckReason` is passed through to the link; the window is shown before the link
    // starts, so the first table from the agent lands in a visible window.
    void openWindow(std::int64_t updateCheckReason = 0) {
        link = std::make_unique<AgentLink>(BusConnection::atAddress(bus.address()), updateCheckReason);
        window = std::make_unique<MainWindow>(
            *link, *selfTests,
            MainWindowOptions{root / "sim/Users/Shared/Tessaro/Kelvane Agent/SMARTlog", root / "app.conf",
                              agentDefaults});
        window->show();
        link->start();
    }
    const DriveListModel& drives() const { return window->drives(); }
    bool bannerShown() const { return window->banner().isVisible(); }
};

TEST_F(MainWindowTest, ListsTheDefaultMachinesDrivesAndTheHddsAttributesByName) {
    startAgent(kMachines / "default.json");
    openWindow();
    // The agent's standard error is printed when the three drives never arrive.
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 3; })) << agentProcess->standardError();
    EXPECT_FALSE(bannerShown());
    auto cell = [&](int row, int column) {
        return drives().data(drives().index(row, column), Qt::DisplayRole).toString().toStdString();
    };
    // disk0 the internal NVMe SSD, disk2 a SATA SSD over USB, disk3 an HDD without a life value.
    const std::vector<std::vector<std::string>> expected{
        {"APPLE SSD AP0512Q", "Apple Fabric", "500 GB", "97 %", "Passed"},
        {"Samsung SSD 860 EVO 500GB", "USB", "500 GB", "95 %", "Passed"},
        {"ST2000DM008-2FR102", "USB", "2 TB", "Not supported", "Passed"},
    };
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ((std::vector<std::string>{
                      cell(row, DriveListModel::DriveColumn), cell(row, DriveListModel::ConnectionColumn),
                      cell(row, DriveListModel::CapacityColumn), cell(row, DriveListModel::LifeColumn),
                      cell(row, DriveListModel::HealthColumn)}),
                  expected[static_cast<std::size_t>(row)]);

    // Attribute names and order come from the detail view of the selected drive; the first row has
    // id "1", so rows start at the lowest number.
    ASSERT_TRUE(window->selectDrive("disk3"));
    const auto& attributes = window->detail().attributes().rows();
    ASSERT_FALSE(attributes.empty());
    auto named = [&](const std::string& id) {
        for (const auto& row : attributes)
            if (row.id == id) return row.name;
        return std::string("(none)");
    };
    EXPECT_EQ(named("5"), "Reallocated Sector Count");
    EXPECT_EQ(named("240"), "Head Flying Hours");  // the drive database's name for this family
    EXPECT_EQ(attributes.front().id, "1");
    // The agent wrote one reading of each drive at its arrival: too little for a forecast.
    EXPECT_EQ(window->detail().history().forecastText().toStdString(),
              "This drive reports no life remaining.");
    ASSERT_TRUE(window->selectDrive("disk2"));
    EXPECT_EQ(window->detail().history().forecastText().toStdString(), "Not enough history for a forecast.");
    // With the default SelfTests on no bus every self-test button stays disabled.
    EXPECT_TRUE(window->detail().selfTestText().contains("no system bus"));
    for (auto* button : window->detail().selfTestButtons()) EXPECT_FALSE(button->isEnabled());
}

// Kelvane's helper on a private system bus, serving the simulated computer `machine`; polkit is
// played by a recording authority that allows `allowed`.
struct HelperOnSystemBus {
    // Members are initialized in declaration order, so `bus` exists before `authority` and
    // `helper` use its address; the constructor then asks the helper for "Version", at most a
    // second a try, until it answers or the 20-second wait ends, and stores the outcome in
    // `answers`.
    HelperOnSystemBus(const fs::path& machine, const fs::path& root, std::set<std::string> allowed)
        : authority(bus.address(), std::move(allowed)),
          helper({KELVANE_HELPER_BINARY, "--desktop", "dbus", "--root", (root / "helper").string(),
                  "--machine", machine.string()},
                 bus.environment()) {
        auto probe = BusConnection::atAddress(bus.address());
        const platform::dbus::BusAddress helperObject{
            "com.tessaro.KelvaneHelper", "/com/tessaro/KelvaneHelper", "com.tessaro.KelvaneHelper1"};
        answers = waitUntil([&] { return probe->callAndWait(helperObject, "Version", {}, 1s).ok(); });
    }
    // Filters the authority's recorded questions to one action, so a test can count how often that
    // action was asked for.
    std::vector<std::string> questionsAbout(const std::string& action) {
        std::vector<std::string> asked;
        for (const auto& question : authority.questions())
            if (question.action == action) asked.push_back(question.action);
        return asked;
    }
    kelvane::testing::PrivateBus bus{kelvane::testing::PrivateBus::Kind::System};
    kelvane::testing::RecordingAuthority authority;
    kelvane::testing::ChildProcess helper;
    bool answers = false;
};

constexpr const char* kSelfTestAction = "com.tessaro.kelvane.self-test";
constexpr const char* kReadSmartAction = "com.tessaro.kelvane.read-smart";

// The authority starts by allowing nothing, so both the log reading and the first test start are
// refused; after allow, the extended test runs and the stop works, and each of the three clicks
// asked once about the self-test action.
TEST_F(MainWindowTest, SelfTestsGoThroughTheHelperOnceAnAdministratorAllowsThem) {
    HelperOnSystemBus system(kMachines / "default.json", root, {});
    ASSERT_TRUE(system.answers) << system.helper.standardError();
    selfTests = std::make_unique<SelfTests>(BusConnection::atAddress(system.bus.address()));
    startAgent(kMachines / "default.json");
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 3; }));
    const auto buttons = window->detail().selfTestButtons();  // short, extended, conveyance, abort
    auto enabled = [&] {
        std::vector<bool> states;
        for (auto* button : buttons) states.push_back(button->isEnabled());
        return states;
    };

    // Until the drive's logs are read (here refused) a test can be started or stopped; the
    // conveyance test waits for the drive to say it has one, and an NVMe drive has none.
    ASSERT_TRUE(window->selectDrive("disk0"));
    // Order is short, extended, conveyance, abort: all but conveyance are enabled.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(buttons[2]->toolTip().contains("NVMe")) << buttons[2]->toolTip().toStdString();
    ASSERT_TRUE(window->selectDrive("disk3"));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(waitUntil([&] { return window->detail().selfTestSummaryText().contains("Not allowed"); }))
        << "reading the drive's logs was refused too";

    auto says = [&](const QString& text) {
        return waitUntil([&] { return window->detail().selfTestText().contains(text); }, 20s);
    };
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_TRUE(says("administrator's password")) << window->detail().selfTestText().toStdString();
    system.authority.allow({kSelfTestAction});
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(says("extended self-test is running on disk3"))
        << window->detail().selfTestText().toStdString();
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    EXPECT_TRUE(says("was stopped")) << window->detail().selfTestText().toStdString();
    EXPECT_EQ(system.questionsAbout(kSelfTestAction).size(), 3u);
}

// The default computer with its SATA SSD and its NVMe SSD running their self-tests sixty times
// faster: a minute of a test takes a second of the clock (the short tests two seconds).
fs::path machineWithQuickSelfTests(const fs::path& root) {
    // Copies each drive's fixture folder under root and adds a selftest.json with one second to a
    // minute, keyed by the path the machine file uses for that drive.
    std::map<std::string, fs::path> copies;
    for (const char* drive : {"ata/ssd-177", "nvme/default-internal"}) {
        const auto copy = root / fs::path(drive).filename();
        fs::create_directories(copy);
        fs::copy(fs::path(KELVANE_SOURCE_DIR) / "fixtures/drives" / drive, copy,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::ofstream(copy / "selftest.json") << R"({"minuteSeconds": 1})";
        copies[std::string("drives/") + drive] = copy;
    }
    return kelvane::testing::writeChangedMachine(
        kMachines / "default.json", "app-selftest", [&](nlohmann::json& m) {
            // Walks every object and array of the machine description and points each "recording"
            // whose path ends with a copied drive's name at the copy; all other recordings stay as
            // they were.
            std::function<void(nlohmann::json&)> replace = [&](nlohmann::json& node) {
                if (node.is_object() && node.contains("recording"))
                    for (const auto& [recording, copy] : copies)
                        if (node["recording"].get<std::string>().ends_with(recording))
                            node["recording"] = copy.string();
                if (node.is_object() || node.is_array())
                    for (auto& member : node) replace(member);
            };
            replace(m);
        });
}

// The window follows a test the helper started to the drive's own result: its progress while it
// runs, then the new line of the drive's self-test log; or the aborted result once the person
// stops it.
TEST_F(MainWindowTest, ARunningSelfTestShowsItsProgressThenItsResult) {
    // The machine file is written outside root and removed at the end.
    const auto machine = machineWithQuickSelfTests(root);
    HelperOnSystemBus system(machine, root, {kSelfTestAction, kReadSmartAction});
    ASSERT_TRUE(system.answers) << system.helper.standardError();
    selfTests = std::make_unique<SelfTests>(BusConnection::atAddress(system.bus.address()));
    // Reads every 100 ms, so several progress readings fall within a test that lasts seconds.
    selfTests->setPollInterval(100ms);
    startAgent(machine);
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 3; }));
    // The cases run one after another on the same agent and helper, so each begins with the last
    // result left by the one before on that drive.
    struct Case {
        const char* disk;
        bool abort;
        std::string running;  // how the summary begins while the test runs
        std::string result;
    } cases[] = {
        {"disk2", false, "A self-test is running: ",
         "Last self-test: Short offline, Completed without error (at 2345 power-on hours)."},
        {"disk0", false, "The short self-test is running: ",
         "Last self-test: Short, Completed without error (at 1840 power-on hours)."},
        {"disk0", true, "The short self-test is running: ",
         "Last self-test: Short, Aborted by a Device Self-test command (at 1840 power-on hours)."},
        {"disk2", true, "A self-test is running: ",
         "Last self-test: Short offline, Aborted by host (at 2345 power-on hours)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disk) + (c.abort ? ", aborted" : ""));
        std::vector<unsigned> progress;
        // Records the percent done of each reading of this case's drive while a test runs; a
        // missing percent counts as 0.
        auto watch = QObject::connect(selfTests.get(), &SelfTests::logsRead,
                                      [&](const QString& disk, const DriveLogs& logs) {
                                          if (disk == c.disk && logs.selfTests.running)
                                              progress.push_back(logs.selfTests.percentDone.value_or(0));
                                      });
        ASSERT_TRUE(window->selectDrive(c.disk));
        const auto& detail = window->detail();
        const auto buttons = detail.selfTestButtons();
        ASSERT_TRUE(waitUntil([&] { return detail.selfTestSummaryText().contains("Last self-test"); }))
            << detail.selfTestSummaryText().toStdString();
        // The abort button being disabled means no test is running before the click.
        ASSERT_TRUE(waitUntil([&] { return !buttons[3]->isEnabled(); })) << "no test runs yet";

        QTest::mouseClick(buttons[0], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !detail.selfTestProgress().isHidden(); }));
        EXPECT_FALSE(buttons[1]->isEnabled()) << "no second test while one runs";
        EXPECT_TRUE(buttons[3]->isEnabled()) << "a running test can be stopped";
        EXPECT_TRUE(detail.selfTestSummaryText().toStdString().starts_with(c.running))
            << detail.selfTestSummaryText().toStdString();
        if (c.abort) QTest::mouseClick(buttons[3], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return detail.selfTestSummaryText().toStdString() == c.result; }))
            << detail.selfTestSummaryText().toStdString();
        EXPECT_TRUE(waitUntil([&] { return detail.selfTestProgress().isHidden(); }));
        // Once the result is in, the self-tests stop following the drive.
        EXPECT_TRUE(waitUntil([&] { return selfTests->followedDisk().empty(); })) << "the reading stops";
        EXPECT_TRUE(buttons[1]->isEnabled());
        EXPECT_FALSE(buttons[3]->isEnabled());
        ASSERT_FALSE(progress.empty());
        // Progress may repeat but never go back, and never reaches 100 while running.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "the progress only moves on";
        EXPECT_LT(progress.back(), 100u);
        if (!c.abort) {
            EXPECT_GT(progress.back(), progress.front()) << "the test moved on between reads";
        }
        // The connection captures this case and its `progress` by reference, so it must go before
        // they go out of scope.
        QObject::disconnect(watch);
    }
    fs::remove(machine);
}

TEST_F(MainWindowTest, AnNvmeDrivesSelfTestLogAndErrorCountAreShown) {
    // Only reading the drive's data is allowed, which is enough to show the logs without starting
    // a test.
    HelperOnSystemBus system(kMachines / "default.json", root, {kReadSmartAction});
    ASSERT_TRUE(system.answers) << system.helper.standardError();
    selfTests = std::make_unique<SelfTests>(BusConnection::atAddress(system.bus.address()));
    startAgent(kMachines / "default.json");
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 3; }));
    ASSERT_TRUE(window->selectDrive("disk0"));
    const auto& detail = window->detail();
    // Two rows means both entries of the NVMe drive's self-test log were read.
    ASSERT_TRUE(waitUntil([&] { return detail.selfTestResults().rowCount() == 2; }))
        << detail.selfTestSummaryText().toStdString();
    EXPECT_EQ(detail.selfTestSummaryText().toStdString(),
              "Last self-test: Short, Completed without error (at 1822 power-on hours).");
    EXPECT_EQ(detail.selfTestResults().item(1, 0)->text().toStdString(), "Extended");
    EXPECT_EQ(detail.errorLogText().toStdString(), "No errors recorded.");
    EXPECT_EQ(
        detail.capabilitiesText().toStdString(),
        "Short self-test: about 2 minutes.\nExtended self-test: about 45 minutes.\nNo conveyance self-test.");
}

TEST_F(MainWindowTest, AnArrivalAddsARowAndTheAgentStoppingShowsTheBanner) {
    // Moves the first arrival event's "at" to 3 in a copy of the machine, so the arrival comes
    // soon after the window has its first three rows.
    const auto machine = kelvane::testing::writeChangedMachine(
        kMachines / "arrivals.json", "app-arrivals", [](nlohmann::json& m) { m["events"][0]["at"] = 3; });
    startAgent(machine);
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 3; })) << agentProcess->standardError();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 4; })) << "the USB stick arrives";
    EXPECT_GE(drives().rowOf("disk5"), 0);
    fs::remove(machine);

    // Stopping the agent must bring up the banner with a working start button.
    agentProcess->stop();
    ASSERT_TRUE(waitUntil([&] { return bannerShown(); }));
    EXPECT_TRUE(window->banner().message().contains("not running"))
        << window->banner().message().toStdString();
    EXPECT_TRUE(window->banner().startButton()->isEnabled());

    // A new agent announces itself and the window takes its table.
    startAgent(kMachines / "default.json");
    // Both must hold at once: the banner gone and the new agent's three drives listed.
    ASSERT_TRUE(waitUntil([&] { return !bannerShown() && drives().rowCount() == 3; }));
}

TEST_F(MainWindowTest, WithoutAnAgentTheBannerOffersToStartMonitoring) {
    // No agent was started, so the banner shows with an empty list.
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return bannerShown(); }));
    EXPECT_EQ(drives().rowCount(), 0);
    // This private bus cannot start the agent: the person is told why, and may try again.
    QTest::mouseClick(window->banner().startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->banner().message().contains("could not be started"); }))
        << window->banner().message().toStdString();
    EXPECT_TRUE(window->banner().startButton()->isEnabled());
}

TEST_F(MainWindowTest, TheSettingsReachTheAgentAndTheMarksFollowTheThreshold) {
    // The low-life machine includes drives at 4 % and 6 % life, which lie either side of the
    // default threshold of 5 and both below 10.
    startAgent(kMachines / "low-life.json");
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() >= 2; })) << agentProcess->standardError();
    auto markOf = [&](std::int64_t life) {
        for (const auto& drive : drives().drives())
            if (drive.life == life) return drive.mark;
        ADD_FAILURE() << "no drive at " << life << " %";
        return LifeMark::None;
    };
    EXPECT_EQ(window->settings(), AppSettings{}) << "uploads stay off until the person switches them on";
    EXPECT_EQ(markOf(4), LifeMark::Low);
    EXPECT_EQ(markOf(6), LifeMark::None);
    // Other keys are put in the agent's settings file first, to check that applying settings keeps
    // them.
    std::ofstream(agentDefaults) << R"({"deviceId": "d-1", "checkSWupdate": 0})";

    // Raising the threshold to 10 marks the 6 % drive Low at once.
    window->applySettings({10, true, true});
    EXPECT_EQ(markOf(6), LifeMark::Low);
    // The threshold goes into the agent's settings file, which the agent follows; the rest stays.
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(agentDefaults)),
              (nlohmann::json{{"deviceId", "d-1"}, {"checkSWupdate", 0}, {"lowLifeAlertThreshold", 10}}));
    // The dumped defaults are written when the agent stops, so they are read only after stop.
    agentProcess->stop();
    const auto defaults = nlohmann::json::parse(std::ifstream(dumpedDefaults));
    EXPECT_EQ(defaults.value("KelvaneShouldUpdateAutomatically", false), true);
    EXPECT_EQ(defaults.value("shouldSendLogs", false), true);

    // The choices are the window's own settings from now on.
    QSettings store(QString::fromStdString((root / "app.conf").string()), QSettings::IniFormat);
    EXPECT_EQ(loadAppSettings(store), (AppSettings{10, true, true}));
}

// Found by object name; null while no such dialog exists.
QMessageBox* updateDialog(const MainWindow& window) {
    return window.findChild<QMessageBox*>("updateDialog");
}

TEST_F(MainWindowTest, LaunchedForAnUpdateCheckItShowsWhereUpdatesComeFromAndTellsTheAgent) {
    // The machine's defaults start with an update-check reason of 3, which the window is also
    // opened with.
    const auto machine =
        kelvane::testing::writeChangedMachine(kMachines / "default.json", "app-update",
                                              [](nlohmann::json& m) { m["defaults"]["checkSWupdate"] = 3; });
    startAgent(machine);
    openWindow(3);
    ASSERT_TRUE(waitUntil([&] { return updateDialog(*window) != nullptr; })) << agentProcess->standardError();
    EXPECT_TRUE(updateDialog(*window)->text().contains("distribution's packages"));
    fs::remove(machine);
    agentProcess->stop();
    const auto defaults = nlohmann::json::parse(std::ifstream(dumpedDefaults));
    // The reason is 0 again once the window has told the agent it is ready.
    EXPECT_EQ(defaults.value("checkSWupdate", -1), 0) << "Ready resets the agent's reason";
}

TEST_F(MainWindowTest, TheAgentsCallbackForAnUpdateCheckOpensTheDialog) {
    startAgent(kMachines / "default.json");
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return drives().rowCount() == 3; }));
    EXPECT_EQ(updateDialog(*window), nullptr);
    // What the agent sends its newest client when the person picks "Check for Updates…".
    auto agentSide = BusConnection::atAddress(bus.address());
    // Asks the bus daemon for the unique name that owns the application's name, which must be the
    // window's link.
    auto owner =
        agentSide->callAndWait({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"},
                               "GetNameOwner", {Value("com.tessaro.Kelvane")}, 5s);
    ASSERT_TRUE(owner.ok()) << "the window owns the application's name: " << owner.errorMessage;
    // Sent to that owner's unique name on the window's object, the way the agent would call its
    // client.
    agentSide->send({owner.values.at(0).stringOr(), "/com/tessaro/Kelvane/App", "com.tessaro.Kelvane.App1"},
                    "CheckForUpdateDialog", {Value(true)});
    EXPECT_TRUE(waitUntil([&] { return updateDialog(*window) != nullptr; }));
}

TEST_F(MainWindowTest, ASecondStartRaisesTheOpenWindowInsteadOfOpeningAnother) {
    // Claims the application's name so any later start finds it taken.
    auto windowBus = BusConnection::atAddress(bus.address());
    ASSERT_TRUE(claimApplicationName(*windowBus));
    ApplicationService service(*windowBus);
    int raised = 0;
    QObject::connect(&service, &ApplicationService::raise, [&] { ++raised; });

    auto environment = bus.environment();
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    // A plain second start and one with a widget deeplink both exit with status 0 after asking the
    // owner to raise its window, so two raises are expected.
    for (const auto& arguments : {std::vector<std::string>{KELVANE_APP_BINARY},
                                  std::vector<std::string>{KELVANE_APP_BINARY, "widget-deeplink://disk2"}}) {
        const auto second = kelvane::testing::runToEnd(arguments, environment, 20s);
        EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    }
    EXPECT_TRUE(waitUntil([&] { return raised == 2; })) << raised;

    // The window has no actions; asking for one is an error, not a silent success.
    const auto action = windowBus->callAndWait(
        {kApplicationBusName, kApplicationObjectPath, "org.freedesktop.Application"}, "ActivateAction",
        {Value("check-updates"), Value(Array{}), Value(Dictionary{})}, 5s);
    EXPECT_EQ(action.errorName, "org.freedesktop.DBus.Error.InvalidArgs");
}

}  // namespace
}  // namespace kelvane::app
