#pragma once
// Drive access through the privileged helper, for an agent that may not send ATA pass-through
// or NVMe admin commands itself. Each connection is first opened the direct way; where that is
// refused for lack of rights, the helper is asked for the drive's raw answers of one read
// (ReadAtaDrive, ReadNvmeDrive on the system bus) and the connection serves them, so the readers
// above decode the same bytes either way. A connection is opened per read, so each read asks
// the helper again.
//
// Served from the helper, the connection never changes a drive's settings: enabling SMART or
// its autosave answers success without a command. A self-test is started through the helper
// (StartSelfTest); the helper refuses an abort. Without a helper on the bus, or when polkit
// says no, the direct way's refusal stands.

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/dbus/bus_connection.h"
#include "platform/drive_plugins.h"
#include "platform/registry.h"

namespace kelvane::platform::dbus {

class ForwardingDrivePlugins : public DrivePlugins {
  public:
    // `notice` hears once per drive why the helper could not serve it.
    ForwardingDrivePlugins(DrivePlugins& direct, Registry& registry, BusConnection& systemBus,
                           std::function<void(const std::string&)> notice = nullptr,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

    IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) override;
    IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) override;

  private:
    // The whole disk's kernel name below a drive's SMART node; "" when there is none.
    std::string wholeDiskBelow(RegistryObject service, int depth = 0);
    // The helper's raw answers for the drive, or nullopt (after a notice) when it gave none.
    std::optional<Dictionary> askHelper(const std::string& method, const std::string& kernelName);
    // Tells `line` the first time a drive has this outcome: a drive read through the helper is
    // said once, a refusal once, and a change from one to the other again.
    void noticeOnce(const std::string& kernelName, bool read, const std::string& line);

    DrivePlugins& direct_;
    Registry& registry_;
    BusConnection& bus_;
    std::function<void(const std::string&)> notice_;
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::set<std::pair<std::string, bool>> noticed_;
};

}  // namespace kelvane::platform::dbus
