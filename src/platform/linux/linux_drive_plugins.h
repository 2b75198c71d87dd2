#pragma once
// Opens the SMART connections of Linux drives. The registry node that says "SMART Capable" or
// "NVMe SMART Capable" also names the device file to open ("Linux Device Path"): the block
// device for ATA pass-through, the controller's character device for NVMe.
//
// An ordinary user may neither open those device files nor send ATA pass-through or NVMe admin
// commands. The open then fails with kIOReturnNotPrivileged, and the notice callback hears once
// per drive that SMART access needs the privileged helper.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/drive_plugins.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/nvme_admin.h"
#include "platform/linux/scsi_transport.h"
#include "platform/registry.h"

namespace kelvane::platform::linux_ {

using ScsiOpener = std::function<std::unique_ptr<ScsiTransport>(const std::string& path, IOReturn& status)>;
using NvmeOpener = std::function<std::unique_ptr<NvmeAdmin>(const std::string& path, IOReturn& status)>;

struct LinuxDrivePluginsOptions {
    ScsiOpener openScsi = openSgIoTransport;
    NvmeOpener openNvme = openNvmeAdmin;
    std::chrono::milliseconds timeout{10000};
    // Called at most once per drive with a line for the event log.
    std::function<void(const std::string& message)> notice;
};

class LinuxDrivePlugins : public DrivePlugins {
  public:
    LinuxDrivePlugins(Registry& registry, LinuxDrivePluginsOptions options = {});

    IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) override;
    IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) override;

    // Whether an open of this device file was refused for lack of rights.
    bool privilegeDenied(const std::string& devicePath) const;

  private:
    std::string devicePath(RegistryObject service);
    void noteDenied(const std::string& devicePath, const char* access);

    Registry& registry_;
    LinuxDrivePluginsOptions options_;
    mutable std::mutex mutex_;
    std::set<std::string> denied_;
};

// Asks the drive behind a USB bridge for IDENTIFY through ATA PASS-THROUGH: Supported with the
// data, Refused when the bridge rejects or fails the command, Unknown without the rights.
SatProbe makeSatProbe(ScsiOpener openScsi = openSgIoTransport,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

}  // namespace kelvane::platform::linux_
