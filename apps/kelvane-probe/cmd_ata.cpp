// kelvane-probe ata DIR [--db FILE] [--model M] [--firmware F]
//
// Reads a recorded ATA drive folder (DESIGN.md §6) the way the agent reads a SATA drive: the
// top-level read (tsSMART readSATAbsd:model:fw:) on a computer that holds only
// that drive, with attribute names and raw formats from the drive database, and prints the ATA
// SMART data dictionary as JSON with its exact keys and number types.
//
// --model/--firmware: the caller's model and firmware (the drive record's); IDENTIFY replaces
// them when it passes its integrity test. --db: drivedb.h (default
// /usr/share/smartmontools/drivedb.h; when that default is missing the read goes on without a
// database, as the agent does before its first download). The probe is no macOS 10.13, so the
// four-model IDENTIFY skip does not apply.
//
// kelvane-probe ata DEVICE [--record DIR] [...]: the same read of a disk of this computer
// (/dev/sda, or any path leading to it), live through the linux world; it needs the rights to
// send ATA pass-through. --record DIR saves what the drive answered as a recorded folder (DIR
// new or empty) that `kelvane-probe ata DIR` decodes to the same dictionary.
//
// Exit status: 0 the dictionary was printed; 1 the drive yielded no data (an empty dictionary
// is printed), the device is no disk of this computer, or the recording could not be saved;
// 2 bad usage, or a folder with a missing, truncated or malformed file.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "commands.h"
#include "driveaccess/ata/ts_smart.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "platform/sim/recorded_ata_drive.h"
#include "probe_world.h"

namespace kelvane::probe {

namespace {

constexpr const char* kDefaultDb = "/usr/share/smartmontools/drivedb.h";

struct AtaOptions {
    std::string folder;
    std::string db = kDefaultDb;
    bool dbGiven = false;
    std::optional<std::string> model, firmware;
    std::optional<std::string> recordTo;
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "kelvane-probe ata: %s\nusage: kelvane-probe ata DIR|DEVICE [--db FILE] [--model M] "
                 "[--firmware F] [--record DIR]\n",
                 problem);
    return 2;
}

// The command's words, or the usage error's exit status.
std::variant<AtaOptions, int> parseAtaOptions(const Args& args) {
    AtaOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--db" || a == "--model" || a == "--firmware" || a == "--record") {
            auto v = value();
            if (!v) return usage((a + " needs a value").c_str());
            if (a == "--db") o.db = *v, o.dbGiven = true;
            if (a == "--model") o.model = *v;
            if (a == "--firmware") o.firmware = *v;
            if (a == "--record") o.recordTo = *v;
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (o.folder.empty()) {
            o.folder = a;
        } else {
            return usage(("unexpected argument " + a).c_str());
        }
    }
    if (o.folder.empty()) return usage("a recorded drive folder or a device is needed");
    return o;
}

}  // namespace

int ataCommand(const Args& args) {
    const auto parsed = parseAtaOptions(args);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const auto& o = std::get<AtaOptions>(parsed);

    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.db, ec)) {
        if (o.dbGiven) {
            std::fprintf(stderr, "kelvane-probe ata: drive database %s cannot be read\n", o.db.c_str());
            return 2;
        }
        std::fprintf(stderr,
                     "kelvane-probe ata: no drive database at %s; names and formats fall back to defaults\n",
                     o.db.c_str());
    }
    if (isDevicePath(o.folder)) return readAtaDevice({o.folder, o.db, o.model, o.firmware, o.recordTo});
    if (o.recordTo) return usage(("--record saves a live device; " + o.folder + " is not one").c_str());

    try {
        platform::sim::RecordedAtaComputer computer(o.folder);
        drivedb::DriveDatabase database(o.db);
        driveaccess::tsSMART reader(computer.registry(), computer.plugins(), database, /*isOSX1013=*/false);
        platform::IOReturn status = 0;
        auto properties = reader.readSATAbsd(computer.bsdName(), o.model, o.firmware, &status);
        std::printf("%s\n", toJsonText(Value(properties)).c_str());
        if (properties.empty()) {
            std::fprintf(stderr, "kelvane-probe ata: %s yielded no SMART data (status %s)\n",
                         o.folder.c_str(), platform::ioReturnText(status).c_str());
            return 1;
        }
        return 0;
    } catch (const platform::sim::RecordedDriveError& e) {
        std::fprintf(stderr, "kelvane-probe ata: %s\n", e.what());
        return 2;
    }
}

}  // namespace kelvane::probe
