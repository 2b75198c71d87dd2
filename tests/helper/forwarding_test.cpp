// The agent's drive readers through the privileged helper: an agent refused direct access reads
// the same SMART data as one with the rights, the helper serving the simulated laptop's drives
// on a private system bus; without the helper's consent the refusal stands.

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "driveaccess/ata/ts_smart.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "platform/dbus/forwarding_drive_plugins.h"
#include "platform/sim/sim_fixture_file.h"
#include "platform/sim/sim_hardware.h"
#include "private_bus.h"
#include "recording_authority.h"

namespace kelvane {

// gtest uses this overload to print a Value in failure messages; the typed JSON shows integer
// widths and is cut to 2000 characters.
void PrintTo(const Value& value, std::ostream* out) {
    *out << toTypedJson(value).dump().substr(0, 2000);
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same machine file drives both the helper and the in-process hardware model, so both sides
// see the same drives.
const fs::path kMachine = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines/default.json";

// What an ordinary user's agent meets on Linux: every drive refuses it.
struct RefusingPlugins : platform::DrivePlugins {
    // Both opens refuse and leave the output interface empty.
    platform::IOReturn openAtaSmart(platform::RegistryObject,
                                    std::unique_ptr<platform::AtaSmartInterface>&) override {
        return platform::kIOReturnNotPrivileged;
    }
    platform::IOReturn openNvmeSmart(platform::RegistryObject,
                                     std::unique_ptr<platform::NvmeSmartInterface>&) override {
        return platform::kIOReturnNotPrivileged;
    }
};

struct ForwardingTest : ::testing::Test {
    testing::PrivateBus bus{testing::PrivateBus::Kind::System};
    // A per-process scratch root for the helper's files, removed again in TearDown.
    fs::path root = fs::temp_directory_path() / ("kelvane-forwarding-" + std::to_string(::getpid()));
    std::unique_ptr<testing::RecordingAuthority> authority;
    std::unique_ptr<testing::ChildProcess> helper;
    std::unique_ptr<platform::dbus::BusConnection> agentBus;
    nlohmann::json fixture = platform::sim::readFixtureFile(kMachine);
    // The lambda runs each task it is given at once on the calling thread.
    platform::sim::SimHardware hardware{fixture, kMachine.parent_path(),
                                        [](std::function<void()> f) { f(); }};
    // Falls back to a path that does not exist when systemDatabasePath gives nothing.
    drivedb::DriveDatabase database{drivedb::systemDatabasePath().value_or("/nonexistent/drivedb.h")};
    RefusingPlugins refusing;
    std::vector<std::string> notices;

    // Creates the recording authority first, then starts the helper on the scratch root and
    // machine file. It polls Version up to 400 times, 25ms apart, which is about ten seconds plus
    // call time, and returns at the first answer.
    void startHelper(std::set<std::string> allowed) {
        authority = std::make_unique<testing::RecordingAuthority>(bus.address(), std::move(allowed));
        helper = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{KELVANE_HELPER_BINARY, "--desktop", "dbus", "--root", root.string(),
                                     "--machine", kMachine.string()},
            bus.environment());
        agentBus = platform::dbus::BusConnection::atAddress(bus.address());
        for (int i = 0; i < 400; ++i) {
            if (agentBus
                    ->callAndWait({"com.tessaro.KelvaneHelper", "/com/tessaro/KelvaneHelper",
                                   "com.tessaro.KelvaneHelper1"},
                                  "Version", {}, 5s)
                    .ok())
                return;
            std::this_thread::sleep_for(25ms);
        }
        // No answer in time: the failure shows the helper's standard error.
        FAIL() << helper->standardError();
    }
    // The bus connection is dropped before the helper process ends, and the scratch root goes
    // last.
    void TearDown() override {
        agentBus.reset();
        helper.reset();
        fs::remove_all(root);
    }
    // Every whole disk's readings, through the given plug-ins.
    std::map<std::string, std::pair<Dictionary, Dictionary>> readAll(platform::DrivePlugins& plugins) {
        // Fresh readers on every call, both reaching drives through the given plug-ins; each
        // disk's NVMe and SATA readings are kept as a pair.
        driveaccess::tsNVMe nvme(hardware.registry(), plugins);
        driveaccess::tsSMART sata(hardware.registry(), plugins, database, false);
        std::map<std::string, std::pair<Dictionary, Dictionary>> readings;
        // Each of these names is read by both readers, whatever kind of drive it is.
        for (const char* disk : {"disk0", "disk2", "disk3", "disk4"})
            readings[disk] = {nvme.readNVMe_bsd(disk), sata.readSATAbsd(disk, std::nullopt, std::nullopt)};
        return readings;
    }
};

TEST_F(ForwardingTest, AnAgentWithoutRightsReadsWhatOneWithRightsReads) {
    startHelper({"com.tessaro.kelvane.read-smart"});
    platform::dbus::ForwardingDrivePlugins forwarding(
        refusing, hardware.registry(), *agentBus,
        [this](const std::string& line) { notices.push_back(line); });
    // Three passes over the same disks: the simulated hardware's own plug-ins, forwarding over a
    // refusing base, and the refusing base alone.
    const auto direct = readAll(hardware.plugins());
    const auto forwarded = readAll(forwarding);
    const auto refused = readAll(refusing);
    size_t nvmeGained = 0, ataGained = 0;
    for (const auto& [disk, reading] : direct) {
        EXPECT_EQ(Value(forwarded.at(disk).first), Value(reading.first)) << disk;
        EXPECT_EQ(Value(forwarded.at(disk).second), Value(reading.second)) << disk;
        // A disk counts as gained when its direct reading differs from the refused one; each
        // comparison adds 0 or 1.
        nvmeGained += Value(reading.first) != Value(refused.at(disk).first);
        ataGained += Value(reading.second) != Value(refused.at(disk).second);
    }
    // The helper made the difference for both kinds of drive.
    EXPECT_GE(nvmeGained, 1u);
    EXPECT_GE(ataGained, 1u);
    // Each drive the helper read is said once, however often it was read.
    readAll(forwarding);
    ASSERT_FALSE(notices.empty());
    std::set<std::string> unique(notices.begin(), notices.end());
    // Equal sizes mean no line appears twice.
    EXPECT_EQ(unique.size(), notices.size());
    for (const auto& line : notices)
        EXPECT_NE(line.find("is read through the privileged helper"), std::string::npos) << line;
}

TEST_F(ForwardingTest, WithoutTheHelpersConsentTheRefusalStandsAndIsSaidOncePerDrive) {
    startHelper({});
    platform::dbus::ForwardingDrivePlugins forwarding(
        refusing, hardware.registry(), *agentBus,
        [this](const std::string& line) { notices.push_back(line); });
    const auto withoutHelper = readAll(refusing);
    // The first pass meets the helper's refusal for each drive; the second pass's readings are
    // compared, and the notices from both passes must still be unique.
    readAll(forwarding);
    for (const auto& [disk, reading] : readAll(forwarding)) {
        EXPECT_EQ(Value(reading.first), Value(withoutHelper.at(disk).first)) << disk;
        EXPECT_EQ(Value(reading.second), Value(withoutHelper.at(disk).second)) << disk;
    }
    ASSERT_FALSE(notices.empty());
    // The first notice carries the bus error name of the refusal.
    EXPECT_NE(notices[0].find("AccessDenied"), std::string::npos) << notices[0];
    std::set<std::string> unique(notices.begin(), notices.end());
    EXPECT_EQ(unique.size(), notices.size());
}

}  // namespace
}  // namespace kelvane
