// The drive database: opened at start-up from the stored copy (or, until one has been
// downloaded, the system's smartmontools copy), then refreshed in the background from the
// download sources once per start.

#include "agent/app_delegate.h"
#include "drivedb/database_location.h"

namespace kelvane::agent {

void AppDelegate::openDriveDatabase() {
    auto stored = drivedb::storedDatabasePath(*platform_.paths, platform_.bundleInfo->string("CFBundleName"));
    driveDatabase_ = std::make_shared<drivedb::DriveDatabase>(std::move(stored),
                                                              drivedb::systemDatabasePath().value_or(""));
}

void AppDelegate::startDatabaseUpdate() {
    if (!platform_.http) return;  // a world without network service: the stored database stays
    drivedb::UpdaterSettings settings;
    settings.isOSX1011 = drivedb::isOSX1011(platform_.systemInfo->osProductVersion());
    databaseUpdater_ = std::make_unique<drivedb::DatabaseUpdater>(*platform_.http, dispatcher_,
                                                                  driveDatabase_, std::move(settings));
    databaseUpdater_->updateDB();
}

}  // namespace kelvane::agent
