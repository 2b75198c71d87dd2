/*
 * Creates one set of NVMe and ATA readers sharing a drive database, plus a DriveInfo built on
 * them. It hands out two closures over that set: a power-mode query and the record builder. Both
 * closures share ownership of the set through a shared_ptr, so it lives while either closure does.
 * Both also serialise on its single mutex.
 */
#include "agent/drive_readers.h"

#include "agent/drive_info.h"
#include "agent/smart_readers.h"
#include "driveaccess/ata/ts_smart.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "drivedb/drive_database.h"

namespace kelvane::agent {

namespace {

class SharedReaders : public SmartReaders {
  public:
    // database_ is declared before sata_, so it is initialised first and *database_ is valid when
    // the ATA reader is constructed.
    SharedReaders(platform::Platform& platform, std::shared_ptr<drivedb::DriveDatabase> database)
        : database_(std::move(database)),
          nvme_(*platform.registry, *platform.drivePlugins),
          sata_(*platform.registry, *platform.drivePlugins, *database_,
                platform.systemInfo->hasBrokenBridgeIdentify(), platform.dispatcher) {}

    Dictionary readNVMe(const std::string& bsd) override { return nvme_.readNVMe_bsd(bsd); }
    Dictionary readSATA(const std::string& bsd, const std::string& model, const std::string& fw) override {
        return sata_.readSATAbsd(bsd, model, fw);
    }
    // This is not part of SmartReaders; only the power-mode closure calls it.
    std::optional<std::uint8_t> checkPowerMode(const std::string& bsd) { return sata_.checkPowerMode(bsd); }

  private:
    std::shared_ptr<drivedb::DriveDatabase> database_;
    driveaccess::tsNVMe nvme_;
    driveaccess::tsSMART sata_;
};

// readers is declared before info, so DriveInfo receives an already constructed SmartReaders.
struct Readers {
    SharedReaders readers;
    DriveInfo info;
    std::mutex mutex;  // the drive queue and the main thread both build records
    // The clock closure copies the dispatcher pointer and asks it for the time on every record.
    Readers(platform::Platform& platform, std::shared_ptr<drivedb::DriveDatabase> database)
        : readers(platform, std::move(database)),
          info(*platform.registry, *platform.diskArbitration, *platform.driveNaming, readers,
               [d = platform.dispatcher] { return d->now(); }) {}
};

}  // namespace

AppDelegate::InfoDrive makeDriveReaders(AppDelegate& app) {
    auto readers = std::make_shared<Readers>(app.platform(), app.driveDatabase());
    // The power mode is asked through the same ATA reader, so it never meets a read of the drive.
    app.setPowerModeReader([readers](const std::string& bsd) {
        std::lock_guard lock(readers->mutex);
        return readers->readers.checkPowerMode(bsd);
    });
    return [readers](const std::string& bsd) {
        std::lock_guard lock(readers->mutex);
        return readers->info.infoDrive(bsd);
    };
}

}  // namespace kelvane::agent
