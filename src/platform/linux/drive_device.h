#pragma once
// The hardware behind a whole disk, as sysfs shows it without sending the drive a command: how it
// is attached, who made it, what it is called, and where it sits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/ata_identify.h"
#include "platform/linux/block_device.h"
#include "platform/linux/sysfs.h"

namespace kelvane::platform::linux_ {

enum class Transport { Ata, Nvme, Usb, Scsi, Virtio, Mmc, FireWire, Virtual, Unknown };

struct UsbDevice {
    std::filesystem::path path;  // resolved sysfs folder (…/usb2/2-1)
    std::string name;            // "2-1"
    std::string manufacturer, product, serial;
    std::uint16_t vendorId = 0, productId = 0;
};

struct DriveDevice {
    Transport transport = Transport::Unknown;
    std::string interconnect;  // "SATA", "USB", "PCI-Express", "Virtual Interface", …
    bool internal = true;
    std::filesystem::path nodePath;     // sysfs folder of the device that carries the drive's identity
    std::string nodeName;               // its name: "0:0:0:0", "nvme0", "loop0"
    std::filesystem::path adapterPath;  // the nearest PCI function above it; empty when none
    std::optional<UsbDevice> usb;
    std::string model, serial, firmware, vendor;
    std::optional<std::uint32_t> rotationRate;  // revolutions per minute; 1 = solid state
    bool solidState = false;
    // The drive speaks ATA, natively or through a SCSI/ATA translation (bridges may still refuse).
    bool ataCommandSet = false;
    bool ataSmartSupported = false;  // IDENTIFY (or, without it, the assumption for ATA drives)
    std::string nvmeController;      // "nvme0" for an NVMe namespace
    std::string nvmeTransport;       // "pcie", "tcp", "loop", …
    std::string location;            // by-path style location text; empty when none can be told
};

// The drive behind the whole disk `disk`, as sysfs alone tells it.
DriveDevice readDriveDevice(const Sysfs& sysfs, const BlockDevice& disk);

// Replaces the identity with what the drive itself reports (a bridge that passes ATA through).
void applyAtaIdentity(DriveDevice& drive, const AtaIdentity& identity);

// The text "Physical Interconnect" uses for a transport.
std::string interconnectName(Transport transport);

}  // namespace kelvane::platform::linux_
