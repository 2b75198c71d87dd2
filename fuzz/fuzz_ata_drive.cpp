// The ATA read path on hostile sectors: IDENTIFY, SMART data and thresholds, the log
// directory, the error log and the self-test log, decoded and named with the real drive
// database as the agent does it. The input is cut into six 512-byte sectors (zero-padded).

#include <cstdint>

#include "driveaccess/ata/ts_smart.h"
#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "fuzz_support.h"
#include "platform/sim/recorded_ata_drive.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static drivedb::DriveDatabase database(drivedb::systemDatabasePath().value_or("drivedb.h"));
    const auto folder = fuzz::freshScratchFolder();
    fuzz::Slicer input(data, size);
    for (const char* name :
         {"identify.bin", "smart-data.bin", "smart-thresholds.bin", "log-00.bin", "log-01.bin", "log-06.bin"})
        fuzz::writeFile(folder / name, input.takePadded(512));
    try {
        platform::sim::RecordedAtaComputer computer(folder);
        driveaccess::tsSMART reader(computer.registry(), computer.plugins(), database, false);
        const auto properties = reader.readSATAbsd(computer.bsdName(), std::nullopt, std::nullopt);
        (void)toJsonText(Value(properties));
    } catch (const platform::sim::RecordedDriveError&) {
    }
    return 0;
}
