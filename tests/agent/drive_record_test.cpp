/*
 * Checks that DriveRecord splits a drive dictionary into typed fields plus a rest, and puts it
 * back unchanged. The first test reads every fixture machine with the agent's real NVMe and SATA
 * readers and adds the fields that a sleeping pass and the wear trend write later. It then demands
 * a lossless round trip with every known key typed. The second test feeds values of the wrong type
 * and an unknown key, and expects them kept in rest but left out of the typed fields.
 */
#include "agent/drive_record.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/drive_info.h"
#include "agent/sleeping_drives.h"
#include "driveaccess/ata/ts_smart.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "drivedb/drive_database.h"
#include "platform/sim/sim_fixture_file.h"
#include "platform/sim/sim_hardware.h"

namespace kelvane::agent {
namespace {

namespace fs = std::filesystem;

const fs::path kMachines = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines";

// The agent's own readers over a simulated computer, so the records carry real attribute tables.
class MachineReaders : public SmartReaders {
  public:
    // database_ is declared before sata_, so it is built first and sata_ is handed a finished
    // database.
    explicit MachineReaders(platform::sim::SimHardware& hw)
        : nvme_(hw.registry(), hw.plugins()), sata_(hw.registry(), hw.plugins(), database_, false) {}
    Dictionary readNVMe(const std::string& bsd) override { return nvme_.readNVMe_bsd(bsd); }
    Dictionary readSATA(const std::string& bsd, const std::string& model, const std::string& fw) override {
        return sata_.readSATAbsd(bsd, model, fw);
    }

  private:
    drivedb::DriveDatabase database_{fs::path(KELVANE_SOURCE_DIR) / "fixtures/drivedb/edge_cases.h"};
    driveaccess::tsNVMe nvme_;
    driveaccess::tsSMART sata_;
};

// Every record the agent builds on a fixture machine, by whole-disk name.
std::map<std::string, Dictionary> recordsOf(const fs::path& machine) {
    const auto fixture = platform::sim::readFixtureFile(machine);
    // The executor runs each task immediately on the calling thread, so the reads below finish
    // synchronously.
    platform::sim::SimHardware hw(fixture, kMachines, [](const std::function<void()>& f) { f(); });
    MachineReaders readers(hw);
    DriveInfo info(hw.registry(), hw.diskArbitration(), hw.naming(), readers,
                   [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1797076800)); });
    std::map<std::string, Dictionary> records;
    // The loop walks the fixture's own disk list, and a disk for which infoDrive gives no record
    // is left out. Records are keyed by the record's Drive BSD, and emplace keeps the first one if
    // a name repeats.
    for (const auto& [bsd, description] : fixture.at("disks").items())
        if (auto record = info.infoDrive(bsd)) records.emplace(stringAt(*record, "Drive BSD"), *record);
    return records;
}

// The keys the agent writes with the type of their field: a record it built leaves none of them
// to `rest`, or a decision would find the fact missing.
const std::set<std::string> kTypedKeys = {"Drive BSD",
                                          "Drive Model",
                                          "Drive SN",
                                          "Drive Firmware",
                                          "uuid",
                                          "Drive volNames",
                                          "isNVMe",
                                          "isSATA",
                                          "isSMART",
                                          "isInternal",
                                          "Drive Type",
                                          "Drive RPM",
                                          "Drive Connection",
                                          "Drive Location",
                                          "Drive Bay",
                                          "vsaDict",
                                          "timestamp",
                                          "Drive WearRate",
                                          "Drive LifeForecast",
                                          "Drive PowerState"};

TEST(DriveRecordTest, EveryFixtureDriveComesBackAsTheSameDictionaryWithItsFactsTyped) {
    std::size_t drives = 0;
    for (const auto& machine : fs::directory_iterator(kMachines)) {
        if (machine.path().extension() != ".json") continue;
        for (auto [bsd, record] : recordsOf(machine.path())) {
            const std::string where = machine.path().filename().string() + " " + bsd;
            // What the wear trend and a pass that leaves the disk asleep add later.
            Dictionary later = sleepingRecord(record, "standby");
            // These values have the types the typed fields take, a double and a text date, so they
            // must land in typed fields rather than in rest.
            later["Drive WearRate"] = -0.37;
            later["Drive LifeForecast"] = "2027-03-01";
            for (const Dictionary& d : {record, later}) {
                const DriveRecord drive = DriveRecord::from(d);
                // Splitting and rebuilding must give back an equal dictionary, whatever rest held.
                EXPECT_EQ(drive.toValue(), d) << where;
                for (const auto& key : kTypedKeys)
                    EXPECT_FALSE(drive.rest.contains(key)) << where << " " << key;
                // lifeRemaining is set exactly when the source has the key, which for records the
                // agent built means the value has the type the field takes.
                EXPECT_EQ(drive.lifeRemaining.has_value(), d.contains("Drive LifeRemaining")) << where;
            }
            ++drives;
        }
    }
    // Drives are counted over all fixture machines, so an empty or unreadable fixture directory
    // fails here instead of passing with no checks.
    EXPECT_GE(drives, 10u) << "every fixture machine has its drives read";
}

TEST(DriveRecordTest, AValueOfAnotherTypeIsCarriedThroughButNotDecidedOn) {
    // Each entry has a type its field does not take (life as u8, model as an integer, vsaDict as
    // text) or a key with no field, so all four stay in rest.
    const Dictionary foreign{{"Drive LifeRemaining", Value::u8(4)},
                             {"Drive Model", Value::i64(7)},
                             {"vsaDict", Value("none")},
                             {"Drive Colour", Value("teal")}};
    const DriveRecord drive = DriveRecord::from(foreign);
    EXPECT_EQ(drive.toValue(), foreign);
    EXPECT_FALSE(drive.lifeRemaining);
    EXPECT_FALSE(drive.model);
    // A vsaDict that is not a dictionary yields no attribute.
    EXPECT_EQ(drive.attribute("5"), nullptr);
    // An empty dictionary round-trips to an empty one.
    EXPECT_EQ(DriveRecord::from({}).toValue(), Dictionary{});
}

}  // namespace
}  // namespace kelvane::agent
