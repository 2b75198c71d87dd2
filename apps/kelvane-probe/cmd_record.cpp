// kelvane-probe record NAME [--machine FIXTURE | --platform linux] [--root DIR]
//
// Builds the drive record of NAME (a whole disk or any of its slices) exactly as the agent
// does (`infoDrive:`), on a simulated computer, and prints it as JSON with the record's exact
// keys and number types. The SMART reading goes through the agent's readers, tsNVMe and
// tsSMART, on the recorded drives the fixture names.
//
// --machine: the computer's fixture (default: fixtures/machines/default.json of the source
// tree, else of the folder beside the program). --root: the sandbox root the agent would use;
// the drive database stored there is preferred for naming ATA attributes, then the one the
// system's smartmontools installs; without either the attributes stay unnamed, as in an agent
// that has not downloaded its database yet.
//
// --platform linux: the drive record of one of this computer's disks (sda, nvme0n1, or a
// partition), read from sysfs and the drive itself the way the agent on Linux does, with the
// agent's drive database (its stored copy, else smartmontools'). What the world has to say
// about the drive (SMART access without the rights, a USB bridge without ATA pass-through) goes
// to standard error, one line each. --machine and --root belong to the simulated computer.
//
// Exit status: 0 the record was printed; 1 the drive is unknown or refused (one line says
// why); 2 bad usage or a broken fixture (one line names the file and what is wrong).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/drive_info.h"
#include "agent/smart_readers.h"
#include "commands.h"
#include "driveaccess/ata/ts_smart.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "platform/sim/fixture_error.h"
#include "platform/sim/sim_fixture_file.h"
#include "platform/sim/sim_hardware.h"
#include "platform/sim/sim_system.h"
#include "probe_world.h"

namespace kelvane::probe {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: kelvane-probe record NAME [--machine FIXTURE | --platform linux] [--root DIR]";
constexpr const char* kDefaultBundleName = "Kelvane Agent";

struct RecordOptions {
    std::string name;
    std::optional<fs::path> machine;
    std::optional<fs::path> root;
    std::string platform = "sim";
};

int usage(const std::string& problem) {
    std::fprintf(stderr, "kelvane-probe record: %s\n%s\n", problem.c_str(), kUsage);
    return 2;
}

// nullopt after printing the usage problem.
std::optional<RecordOptions> parse(const Args& args) {
    RecordOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--machine" || a == "--root" || a == "--platform") {
            if (i + 1 >= args.size()) {
                usage(a + " needs a value");
                return std::nullopt;
            }
            const std::string& v = args[++i];
            if (a == "--machine") o.machine = v;
            if (a == "--root") o.root = v;
            if (a == "--platform") o.platform = v;
        } else if (a.starts_with("--")) {
            usage("unknown option " + a);
            return std::nullopt;
        } else if (o.name.empty()) {
            o.name = a;
        } else {
            usage("one drive name only");
            return std::nullopt;
        }
    }
    if (o.name.empty()) {
        usage("which drive?");
        return std::nullopt;
    }
    return o;
}

fs::path defaultMachine() {
    const fs::path relative = "fixtures/machines/default.json";
    std::error_code ec;
    if (fs::exists(fs::path(KELVANE_SOURCE_DIR) / relative, ec))
        return fs::path(KELVANE_SOURCE_DIR) / relative;
    fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (const auto& candidate : {exeDir / relative, exeDir / "../share/kelvane" / relative})
        if (fs::exists(candidate, ec)) return candidate.lexically_normal();
    return fs::path(KELVANE_SOURCE_DIR) / relative;  // named in the error when it is missing
}

std::string textMember(const nlohmann::json& j, const char* key, const char* inner, std::string fallback) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_object()) return fallback;
    auto value = it->find(inner);
    return value != it->end() && value->is_string() ? value->get<std::string>() : fallback;
}

fs::path driveDatabaseFile(const std::optional<fs::path>& root, const std::string& bundleName) {
    std::error_code ec;
    if (root) {
        auto stored = drivedb::storedDatabasePath(platform::sim::SimPaths(*root), bundleName);
        if (fs::exists(stored, ec)) return stored;
    }
    // A path that does not exist reads as an empty database: every lookup finds nothing.
    return drivedb::systemDatabasePath().value_or(fs::path("/nonexistent/drivedb.h"));
}

// The agent's two readers on a computer's registry and drive plug-ins.
class Readers : public agent::SmartReaders {
  public:
    Readers(platform::Registry& registry, platform::DrivePlugins& plugins, drivedb::DriveLookup& database,
            bool isOSX1013)
        : nvme_(registry, plugins), sata_(registry, plugins, database, isOSX1013) {}

    Dictionary readNVMe(const std::string& bsd) override { return nvme_.readNVMe_bsd(bsd); }
    Dictionary readSATA(const std::string& bsd, const std::string& model, const std::string& fw) override {
        return sata_.readSATAbsd(bsd, model, fw);
    }

  private:
    driveaccess::tsNVMe nvme_;
    driveaccess::tsSMART sata_;
};

// Prints the record, or the one-line reason there is none.
int printRecord(agent::DriveInfo& info, const std::string& name) {
    auto outcome = info.describeDrive(name);
    if (!outcome.record) {
        std::fprintf(stderr, "kelvane-probe record %s: %s\n", name.c_str(), outcome.refusal.c_str());
        return 1;
    }
    std::printf("%s\n", toJsonText(Value(std::move(*outcome.record))).c_str());
    return 0;
}

int recordOnLinux(const RecordOptions& options) {
    if (options.machine || options.root)
        return usage("--machine and --root belong to the simulated computer");
    LinuxProbeWorld world;
    auto& drives = world.drives();
    // The record is about one drive: only its disk joins the world.
    drives.registryBuilder().addDisk(drives.driveNaming().wholeDiskName(options.name), false);
    drivedb::DriveDatabase database(linuxDriveDatabaseFile());
    // The IDENTIFY skip of four old models concerns one old release of the original system only.
    Readers readers(drives.registry(), drives.drivePlugins(), database, /*isOSX1013=*/false);
    agent::DriveInfo info(drives.registry(), drives.diskArbitration(), drives.driveNaming(), readers,
                          [] { return std::chrono::system_clock::now(); });
    return printRecord(info, options.name);
}

}  // namespace

int recordCommand(const Args& args) {
    auto options = parse(args);
    if (!options) return 2;
    if (options->platform == "linux") return recordOnLinux(*options);
    if (options->platform != "sim") return usage("unknown platform " + options->platform);

    const fs::path fixtureFile = options->machine.value_or(defaultMachine());
    nlohmann::json fixture;
    std::unique_ptr<platform::sim::SimHardware> hardware;
    try {
        fixture = platform::sim::readFixtureFile(fixtureFile);
        hardware = std::make_unique<platform::sim::SimHardware>(fixture, fixtureFile.parent_path(),
                                                                [](const std::function<void()>& f) { f(); });
    } catch (const platform::sim::FixtureError& e) {
        std::fprintf(stderr, "kelvane-probe: %s: %s\n", fixtureFile.string().c_str(), e.what());
        return 2;
    }

    drivedb::DriveDatabase database(
        driveDatabaseFile(options->root, textMember(fixture, "bundle", "CFBundleName", kDefaultBundleName)));
    const bool isOSX1013 = driveaccess::isOSX1013FromProductVersion(
        fixture.contains("osVersion") && fixture["osVersion"].is_string()
            ? fixture["osVersion"].get<std::string>()
            : "");
    Readers readers(hardware->registry(), hardware->plugins(), database, isOSX1013);
    agent::DriveInfo info(hardware->registry(), hardware->diskArbitration(), hardware->naming(), readers,
                          [] { return std::chrono::system_clock::now(); });
    return printRecord(info, options->name);
}

}  // namespace kelvane::probe
