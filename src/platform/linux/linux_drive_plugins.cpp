/*
 * Opens SMART interfaces for registry services. Each open checks the service's capability property
 * and device path, then calls the opener supplied in the options. A refused privilege is reported
 * once per path through the notice callback. The refused paths are kept under a mutex so that
 * privilegeDenied can report them. makeSatProbe wraps the SCSI opener into a probe that tries an
 * ATA IDENTIFY command.
 */
#include "platform/linux/linux_drive_plugins.h"

#include "platform/linux/nvme_admin_smart.h"
#include "platform/linux/sgio_ata_smart.h"
#include "platform/registry_keys.h"

namespace kelvane::platform::linux_ {

LinuxDrivePlugins::LinuxDrivePlugins(Registry& registry, LinuxDrivePluginsOptions options)
    : registry_(registry), options_(std::move(options)) {}

std::string LinuxDrivePlugins::devicePath(RegistryObject service) {
    auto path = registry_.property(service, kLinuxDevicePathKey);
    return path ? path->stringOr() : std::string();
}

void LinuxDrivePlugins::noteDenied(const std::string& path, const char* access) {
    {
        std::lock_guard lock(mutex_);
        // A path already recorded makes insert's second value false, so each path gives at most
        // one notice. The lock is released before the callback runs.
        if (!denied_.insert(path).second) return;
    }
    if (options_.notice) {
        options_.notice(std::string("SMART access to ") + path +
                        " needs the privileged helper: this process may not " + access);
    }
}

bool LinuxDrivePlugins::privilegeDenied(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return denied_.count(path) != 0;
}

IOReturn LinuxDrivePlugins::openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) {
    out.reset();
    // A missing capability property counts as false.
    if (!registry_.property(service, reg::kSMARTCapable).value_or(Value(false)).toBool())
        return kIOReturnUnsupported;
    auto path = devicePath(service);
    if (path.empty()) return kIOReturnNoDevice;
    IOReturn status = kIOReturnSuccess;
    auto transport = options_.openScsi(path, status);
    if (!transport) {
        if (status == kIOReturnNotPrivileged) noteDenied(path, "send ATA commands");
        // An opener that returns nothing while still reporting success is treated as no device, so
        // a failed open never returns success.
        return status == kIOReturnSuccess ? kIOReturnNoDevice : status;
    }
    auto ata = std::make_unique<SgioAtaSmart>(std::move(transport), options_.timeout);
    // Read access to the device file (the "disk" group) opens it; sending ATA PASS-THROUGH needs
    // CAP_SYS_RAWIO as well, which shows only when the first command is refused.
    ata->onNotPrivileged([this, path] { noteDenied(path, "send ATA commands"); });
    out = std::move(ata);
    return kIOReturnSuccess;
}

IOReturn LinuxDrivePlugins::openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) {
    out.reset();
    if (!registry_.property(service, reg::kNVMeSMARTCapable).value_or(Value(false)).toBool())
        return kIOReturnUnsupported;
    auto path = devicePath(service);
    if (path.empty()) return kIOReturnNoDevice;
    IOReturn status = kIOReturnSuccess;
    auto admin = options_.openNvme(path, status);
    if (!admin) {
        if (status == kIOReturnNotPrivileged) noteDenied(path, "send NVMe admin commands");
        return status == kIOReturnSuccess ? kIOReturnNoDevice : status;
    }
    out = std::make_unique<NvmeAdminSmart>(std::move(admin), options_.timeout);
    return kIOReturnSuccess;
}

SatProbe makeSatProbe(ScsiOpener openScsi, std::chrono::milliseconds timeout) {
    return [openScsi = std::move(openScsi), timeout](const std::string& path) {
        SatProbeResult result;
        IOReturn status = kIOReturnSuccess;
        auto transport = openScsi(path, status);
        if (!transport) return result;  // Unknown: no rights, or gone
        SgioAtaSmart ata(std::move(transport), timeout);
        Sector identify{};
        std::uint32_t size = 0;
        // The IDENTIFY data is read into a single sector.
        status = ata.GetATAIdentifyData(identify.data(), identify.size(), &size);
        if (status == kIOReturnSuccess) {
            result.support = SatProbeResult::Support::Supported;
            result.identify = identify;
        } else if (status != kIOReturnNotPrivileged && status != kIOReturnNoDevice) {
            // Rejected, aborted, timed out: a bridge that does not translate, or not reliably.
            result.support = SatProbeResult::Support::Refused;
        }
        return result;
    };
}

}  // namespace kelvane::platform::linux_
