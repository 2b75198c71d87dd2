#include "agent/drive_readers.h"

#include <filesystem>

#include "agent/drive_info.h"
#include "agent/smart_readers.h"
#include "driveaccess/ata/ts_smart.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"

namespace kelvane::agent {

namespace {

std::filesystem::path databasePath(platform::Platform& platform) {
    auto stored = drivedb::storedDatabasePath(*platform.paths, platform.bundleInfo->string("CFBundleName"));
    std::error_code ec;
    if (std::filesystem::exists(stored, ec)) return stored;
    return drivedb::systemDatabasePath().value_or(stored);
}

class SharedReaders : public SmartReaders {
  public:
    SharedReaders(platform::Platform& platform)
        : database_(databasePath(platform)),
          nvme_(*platform.registry, *platform.drivePlugins),
          sata_(*platform.registry, *platform.drivePlugins, database_,
                platform.systemInfo->hasBrokenBridgeIdentify(), platform.dispatcher) {}

    Dictionary readNVMe(const std::string& bsd) override { return nvme_.readNVMe_bsd(bsd); }
    Dictionary readSATA(const std::string& bsd, const std::string& model, const std::string& fw) override {
        return sata_.readSATAbsd(bsd, model, fw);
    }

  private:
    drivedb::DriveDatabase database_;
    driveaccess::tsNVMe nvme_;
    driveaccess::tsSMART sata_;
};

struct Readers {
    SharedReaders readers;
    DriveInfo info;
    std::mutex mutex;  // the drive queue and the main thread both build records
    Readers(platform::Platform& platform)
        : readers(platform),
          info(*platform.registry, *platform.diskArbitration, *platform.driveNaming, readers,
               [d = platform.dispatcher] { return d->now(); }) {}
};

}  // namespace

AppDelegate::InfoDrive makeDriveReaders(AppDelegate& app) {
    auto readers = std::make_shared<Readers>(app.platform());
    return [readers](const std::string& bsd) {
        std::lock_guard lock(readers->mutex);
        return readers->info.infoDrive(bsd);
    };
}

}  // namespace kelvane::agent
