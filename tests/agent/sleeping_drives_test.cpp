// Sleeping disks stay asleep: a simulated computer whose one HDD is scripted to spin down at
// minute 10 and up again at minute 40, read by the real drive readers through its recorded drive,
// which notes every command it gets.

#include "agent/sleeping_drives.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/drive_readers.h"
#include "agent/smart_history.h"
#include "eventlog/ts_log.h"
#include "platform/sim/sim_computer.h"

namespace kelvane::agent {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr int kPass = 300;

struct SleepingDiskWorld {
    explicit SleepingDiskWorld(Dictionary settings = {})
        : root(fs::temp_directory_path() / ("kelvane-sleeping-" + std::to_string(::getpid()))),
          computer(platform::sim::SimComputer::load(
              fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines/sleeping-disk.json", root, dispatcher)) {
        for (const auto& [key, value] : settings) computer->software().defaults.set(key, value);
        tsLog::install(log);
        computer->scheduleEvents([](const std::string&) {});
        app = std::make_unique<AppDelegate>(computer->platform(), makeDriveReaders);
        history =
            std::make_unique<SmartHistory>(app->platform().paths->smartHistoryDirectory("Kelvane Agent"),
                                           [this] { return dispatcher.now(); });
        app->setLogSmartData([this](const Dictionary& record) { history->log_SMARTdata(record); });
        dispatcher.mainQueue()->async([this] { app->applicationDidFinishLaunching(); });
        dispatcher.runFor(seconds(1));  // the enumeration and the first pass
    }
    ~SleepingDiskWorld() {
        dispatcher.shutdown();
        app.reset();
        tsLog::install(nullptr);
        fs::remove_all(root);
    }

    platform::sim::RecordedAtaDrive& drive() {
        auto node = computer->hardware().labelledNode("sleeping-hdd");
        recording = computer->hardware().plugins().recording(node);
        return *recording->ata();
    }
    // The commands the disk got in the next pass.
    std::vector<std::string> nextPass() {
        drive().clearJournal();
        dispatcher.runFor(seconds(kPass));
        return drive().journal();
    }
    std::size_t historyRows() {
        std::size_t lines = 0;
        for (const auto& file : fs::directory_iterator(app->smartLog())) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) ++lines;
        }
        return lines - 3;  // the header
    }
    std::vector<std::string> powerLines() {
        std::vector<std::string> lines;
        for (const auto& m : log->messages())
            if (m.find("power state") != std::string::npos || m.find("asleep for") != std::string::npos)
                lines.push_back(m);
        return lines;
    }

    dispatch::Dispatcher dispatcher{dispatch::Dispatcher::ClockMode::Virtual};
    fs::path root;
    std::unique_ptr<platform::sim::SimComputer> computer;
    std::shared_ptr<EventLogCapture> log = std::make_shared<EventLogCapture>();
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<SmartHistory> history;
    std::optional<platform::sim::SimRecording> recording;
};

const std::vector<std::string> kOnlyAsked{"open", "CheckPowerMode", "Release"};

bool readSmart(const std::vector<std::string>& journal) {
    return std::find(journal.begin(), journal.end(), "SMARTReadData") != journal.end();
}

TEST(SleepingDrivesTest, ADiskAsleepFromMinuteTenToFortyGetsOnlyItsPowerModeAskedAndNoRows) {
    SleepingDiskWorld w;
    EXPECT_EQ(w.historyRows(), 1u);  // minute 0
    for (int pass = 1; pass <= 10; ++pass) {
        const int minute = pass * kPass / 60;
        const auto journal = w.nextPass();
        if (minute >= 10 && minute < 40) {
            EXPECT_EQ(journal, kOnlyAsked) << "minute " << minute;
            EXPECT_EQ(stringAt(*w.app->drivesDict().record("disk3"), "Drive PowerState"), "standby");
        } else {
            EXPECT_TRUE(readSmart(journal)) << "minute " << minute;
            EXPECT_FALSE(find(*w.app->drivesDict().record("disk3"), "Drive PowerState"));
        }
    }
    EXPECT_EQ(w.historyRows(), 5u);  // minutes 0, 5, 40, 45, 50
    EXPECT_EQ(w.powerLines(), (std::vector<std::string>{
                                  "AGT disk3 power state standby: SMART reading skipped while it sleeps",
                                  "AGT disk3 power state active"}));
    // The record kept its values while the disk slept.
    EXPECT_TRUE(find(*w.app->drivesDict().record("disk3"), "vsaDict"));
}

TEST(SleepingDrivesTest, AfterTheLimitOfSkippedPassesTheDiskIsReadAnyway) {
    SleepingDiskWorld w({{"skipSleepingDrivesLimit", Value::i64(2)}});
    std::vector<bool> reads;
    for (int pass = 1; pass <= 6; ++pass) reads.push_back(readSmart(w.nextPass()));
    // Minutes 5 .. 30: awake, asleep twice, read anyway (which spins it up), then awake.
    EXPECT_EQ(reads, (std::vector<bool>{true, false, false, true, true, true}));
    EXPECT_EQ(w.powerLines(),
              (std::vector<std::string>{
                  "AGT disk3 power state standby: SMART reading skipped while it sleeps",
                  "AGT disk3 asleep for 2 passes: SMART read anyway", "AGT disk3 power state active"}));
}

TEST(SleepingDrivesTest, SwitchedOffOrNeverForcedAsTheSettingsSay) {
    const struct {
        const char* what;
        Dictionary settings;
        std::vector<bool> reads;  // minutes 5 .. 45
    } cases[] = {
        {"off: read as always", {{"skipSleepingDrives", false}}, std::vector<bool>(9, true)},
        {"limit 0: never read while asleep",
         {{"skipSleepingDrivesLimit", Value::i64(0)}},
         {true, false, false, false, false, false, false, true, true}},
    };
    for (const auto& c : cases) {
        SleepingDiskWorld w(c.settings);
        std::vector<bool> reads;
        for (std::size_t pass = 0; pass < c.reads.size(); ++pass) reads.push_back(readSmart(w.nextPass()));
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST(SleepingDrivesDecisionTest, UnknownPowerModesAreReadAndSolidStateDrivesNeverAsked) {
    SleepingDrives on(true, 12), off(false, 12);
    const Dictionary hdd{
        {"isSATA", true}, {"isNVMe", false}, {"Drive Type", "HDD"}, {"Drive RPM", Value::i64(7200)}};
    const Dictionary ssd{
        {"isSATA", true}, {"isNVMe", false}, {"Drive Type", "SSD"}, {"Drive RPM", Value::i64(0)}};
    const Dictionary nvme{{"isSATA", false}, {"isNVMe", true}, {"Drive Type", "SSD"}};
    EXPECT_TRUE(on.asksPowerMode(hdd));
    EXPECT_FALSE(on.asksPowerMode(ssd));
    EXPECT_FALSE(on.asksPowerMode(nvme));
    EXPECT_FALSE(off.asksPowerMode(hdd));
    const struct {
        std::optional<std::uint8_t> mode;
        bool read;
    } answers[] = {{std::nullopt, true}, {0x00, false}, {0x01, false}, {0x40, false}, {0x80, true},
                   {0x83, true},         {0xFF, true},  {0x41, true},  {0x37, true}};
    for (const auto& a : answers) {
        SleepingDrives drives(true, 12);
        EXPECT_EQ(drives.beforeRead("disk1", a.mode).read, a.read) << int(a.mode.value_or(0xEE));
    }
}

}  // namespace
}  // namespace kelvane::agent
