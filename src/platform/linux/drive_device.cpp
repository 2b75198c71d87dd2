#include "platform/linux/drive_device.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "foundation/text/regex.h"

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

namespace {

// Compiled at its first use, not at program load: a pattern built at load time would make every
// process that links this library pay the regular-expression engine's set-up, drives or none.
const text::Regex& pciAddressPattern() {
    static const text::Regex pattern("[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]");
    return pattern;
}

// host, channel, target, lun of a SCSI device name ("6:0:0:0").
std::optional<std::array<std::string, 4>> scsiAddress(const std::string& name) {
    static const text::Regex address("^([0-9]+):([0-9]+):([0-9]+):([0-9]+)$");
    auto match = address.firstMatch(name);
    if (!match) return std::nullopt;
    return std::array<std::string, 4>{*match->group(1), *match->group(2), *match->group(3), *match->group(4)};
}

// The bus a disk hangs on shows in the folders of its resolved sysfs path; the first rule that
// matches wins (a USB bridge's disk also lies below a SCSI host).
Transport classify(const Sysfs& sysfs, const BlockDevice& disk) {
    static const std::vector<std::pair<text::Regex, Transport>> rules{
        {text::Regex("/devices/virtual/block/|/vbd-[0-9]+/"), Transport::Virtual},
        {text::Regex("/nvme-subsystem/|/nvme/nvme[0-9]+/"), Transport::Nvme},
        {text::Regex("/usb[0-9]+/"), Transport::Usb},
        {text::Regex("/ata[0-9]+/"), Transport::Ata},
        {text::Regex("/virtio[0-9]+/"), Transport::Virtio},
        {text::Regex("/mmc_host/|/mmc[0-9]+:"), Transport::Mmc},
        {text::Regex("/fw[0-9]+/"), Transport::FireWire},
        {text::Regex("/host[0-9]+/"), Transport::Scsi},
    };
    auto rel = "/" + sysfs.relative(disk.sysPath) + "/";
    for (const auto& [pattern, transport] : rules) {
        if (pattern.find(rel)) return transport;
    }
    return Transport::Unknown;
}

// The closest ancestor of `path` (itself included) whose folder name matches.
fs::path ancestorNamed(fs::path path, const text::Regex& name) {
    for (; !path.empty() && path != path.root_path(); path = path.parent_path()) {
        if (name.matchesWhole(path.filename().string())) return path;
    }
    return {};
}

fs::path deviceLink(const Sysfs& sysfs, const BlockDevice& disk) {
    return sysfs.resolve(disk.sysPath / "device");
}

// The NVMe controller of a namespace: its parent folder, or for a multipath head (which lives in
// the subsystem) the first controller of the subsystem.
fs::path nvmeControllerPath(const Sysfs& sysfs, const BlockDevice& disk) {
    static const text::Regex controller("nvme[0-9]+");
    auto parent = disk.sysPath.parent_path();
    if (controller.matchesWhole(parent.filename().string())) return parent;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (controller.matchesWhole(name)) names.push_back(name);
    }
    if (names.empty()) return {};
    std::sort(names.begin(), names.end());
    return sysfs.resolve(parent / names.front());
}

std::optional<UsbDevice> findUsbDevice(const Sysfs& sysfs, fs::path path) {
    for (; !path.empty() && path != path.root_path(); path = path.parent_path()) {
        if (!fs::exists(path / "idVendor")) continue;
        UsbDevice usb;
        usb.path = path;
        usb.name = path.filename().string();
        usb.manufacturer = sysfs.text(path / "manufacturer").value_or("");
        usb.product = sysfs.text(path / "product").value_or("");
        usb.serial = sysfs.text(path / "serial").value_or("");
        auto hex = [&](const char* attribute) {
            auto text = sysfs.text(path / attribute).value_or("0");
            try {
                return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
            } catch (const std::exception&) {
                return std::uint16_t{0};
            }
        };
        usb.vendorId = hex("idVendor");
        usb.productId = hex("idProduct");
        return usb;
    }
    return std::nullopt;
}

// SCSI VPD page 0x80 (unit serial number): 4-byte header, the length in byte 3.
std::string vpdSerial(const Sysfs& sysfs, const fs::path& device) {
    auto page = sysfs.bytes(device / "vpd_pg80");
    if (!page || page->size() < 4) return {};
    std::size_t length = std::min<std::size_t>((*page)[3], page->size() - 4);
    return trimmed(std::string(page->begin() + 4, page->begin() + 4 + static_cast<std::ptrdiff_t>(length)));
}

// SCSI VPD page 0xB1 (block device characteristics): bytes 4–5 the medium rotation rate.
std::optional<std::uint32_t> vpdRotationRate(const Sysfs& sysfs, const fs::path& device) {
    auto page = sysfs.bytes(device / "vpd_pgb1");
    if (!page || page->size() < 6) return std::nullopt;
    const auto rate = static_cast<std::uint16_t>(((*page)[4] << 8) | (*page)[5]);
    return protocol::rotationRate(rate);
}

// libata's copy of the drive's IDENTIFY data: ataN/linkM/devN.D/ata_device/devN.D/id. With more
// than one device on the port, the one whose number is the SCSI target id.
std::optional<protocol::Sector> libataIdentify(const Sysfs& sysfs, const fs::path& scsiDevice) {
    static const text::Regex port("ata[0-9]+");
    auto portPath = ancestorNamed(scsiDevice, port);
    if (portPath.empty()) return std::nullopt;
    std::string target;
    if (auto address = scsiAddress(scsiDevice.filename().string())) target = (*address)[2];

    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(portPath, fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it.depth() > 4) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == "id" &&
            it->path().parent_path().parent_path().filename() == "ata_device") {
            candidates.push_back(it->path());
        }
    }
    if (candidates.empty()) return std::nullopt;
    auto chosen = candidates.front();
    if (candidates.size() > 1) {
        for (const auto& candidate : candidates) {
            auto name = candidate.parent_path().filename().string();  // devN.D
            if (name.substr(name.rfind('.') + 1) == target) chosen = candidate;
        }
    }
    auto text = sysfs.text(chosen);
    return text ? parseIdentifyText(*text) : std::nullopt;
}

std::string pciAddress(const fs::path& adapter) {
    return adapter.empty() ? "" : adapter.filename().string();
}

// A location in the style of the /dev/disk/by-path names.
std::string byPathLocation(const DriveDevice& drive, const BlockDevice& disk, const Sysfs& sysfs) {
    auto pci = pciAddress(drive.adapterPath);
    auto prefix = pci.empty() ? std::string() : "pci-" + pci;
    auto join = [&](const std::string& rest) { return prefix.empty() ? rest : prefix + "-" + rest; };
    auto address = scsiAddress(drive.nodeName);
    switch (drive.transport) {
        case Transport::Ata: {
            static const text::Regex port("ata[0-9]+");
            auto portPath = ancestorNamed(drive.nodePath, port);
            auto portName = portPath.filename().string();
            std::string target = address ? (*address)[2] : "0";
            return portName.empty() ? prefix : join("ata-" + portName.substr(3) + "." + target);
        }
        case Transport::Nvme: {
            auto nsid = sysfs.text(disk.sysPath / "nsid").value_or("1");
            return join("nvme-" + nsid);
        }
        case Transport::Usb: {
            static const text::Regex anyInterface("[0-9]+-[0-9.]+:[0-9]+\\.[0-9]+");
            auto interface = ancestorNamed(drive.nodePath, anyInterface).filename().string();
            auto dash = interface.find('-');
            std::string text = interface.empty() ? "usb" : "usb-0:" + interface.substr(dash + 1);
            if (address) text += "-scsi-0:" + (*address)[1] + ":" + (*address)[2] + ":" + (*address)[3];
            return join(text);
        }
        case Transport::Scsi:
            if (address) return join("scsi-" + (*address)[1] + ":" + (*address)[2] + ":" + (*address)[3]);
            return prefix;
        case Transport::Virtio:
            return pci.empty() ? "" : "virtio-pci-" + pci;
        case Transport::Mmc:
        case Transport::FireWire:
        case Transport::Unknown:
            return prefix;
        case Transport::Virtual:
            return "";
    }
    return "";
}

// A PCI port that the firmware marks as facing outwards (Thunderbolt, USB4) makes everything
// behind it external.
bool behindExternalPort(const Sysfs& sysfs, fs::path path) {
    for (; !path.empty() && path != path.root_path(); path = path.parent_path()) {
        if (pciAddressPattern().matchesWhole(path.filename().string()) &&
            sysfs.text(path / "removable").value_or("") == "removable") {
            return true;
        }
    }
    return false;
}

void describeScsiDevice(const Sysfs& sysfs, DriveDevice& drive) {
    drive.vendor = sysfs.text(drive.nodePath / "vendor").value_or("");
    drive.model = sysfs.text(drive.nodePath / "model").value_or("");
    drive.firmware = sysfs.text(drive.nodePath / "rev").value_or("");
    drive.serial = vpdSerial(sysfs, drive.nodePath);
    drive.rotationRate = vpdRotationRate(sysfs, drive.nodePath);
}

}  // namespace

std::string interconnectName(Transport transport) {
    switch (transport) {
        case Transport::Ata:
            return "SATA";
        case Transport::Nvme:
            return "PCI-Express";
        case Transport::Usb:
            return "USB";
        case Transport::Scsi:
            return "SCSI";
        case Transport::Mmc:
            return "Secure Digital";
        case Transport::FireWire:
            return "FireWire";
        case Transport::Virtio:
        case Transport::Virtual:
            return "Virtual Interface";
        case Transport::Unknown:
            return "";
    }
    return "";
}

void applyAtaIdentity(DriveDevice& drive, const AtaIdentity& identity) {
    if (!identity.model.empty()) drive.model = identity.model;
    if (!identity.serial.empty()) drive.serial = identity.serial;
    if (!identity.firmware.empty()) drive.firmware = identity.firmware;
    if (identity.rotationRate) drive.rotationRate = identity.rotationRate;
    drive.ataCommandSet = true;
    drive.ataSmartSupported = identity.smartSupported;
    if (drive.rotationRate) drive.solidState = *drive.rotationRate == 1;
}

namespace {

// An NVMe namespace: the controller above it names the drive.
void describeNvmeDrive(const Sysfs& sysfs, const BlockDevice& disk, DriveDevice& drive) {
    drive.nodePath = nvmeControllerPath(sysfs, disk);
    drive.nodeName = drive.nodePath.filename().string();
    drive.nvmeController = drive.nodeName;
    drive.model = sysfs.text(drive.nodePath / "model").value_or("");
    drive.serial = sysfs.text(drive.nodePath / "serial").value_or("");
    drive.firmware = sysfs.text(drive.nodePath / "firmware_rev").value_or("");
    drive.nvmeTransport = sysfs.text(drive.nodePath / "transport").value_or("pcie");
    if (drive.nvmeTransport == "loop") drive.interconnect = interconnectName(Transport::Virtual);
    drive.solidState = true;
}

// A drive the SCSI layer presents: on a SATA port, behind a USB bridge, or on a SAS/RAID adapter.
void describeScsiAttachedDrive(const Sysfs& sysfs, const BlockDevice& disk, DriveDevice& drive) {
    drive.nodePath = deviceLink(sysfs, disk);
    drive.nodeName = drive.nodePath.filename().string();
    describeScsiDevice(sysfs, drive);
    if (drive.transport == Transport::Ata) {
        // The SCSI view of an ATA drive cuts the model to 16 characters and names no vendor.
        drive.vendor.clear();
        drive.ataCommandSet = true;
        drive.ataSmartSupported = true;
        if (auto identify = libataIdentify(sysfs, drive.nodePath))
            applyAtaIdentity(drive, decodeAtaIdentity(*identify));
    } else if (drive.transport == Transport::Usb) {
        drive.usb = findUsbDevice(sysfs, drive.nodePath);
        if (drive.usb && !drive.usb->serial.empty()) drive.serial = drive.usb->serial;
        // Most USB–SATA bridges translate ATA PASS-THROUGH; whether this one does only
        // the drive can tell.
        drive.ataCommandSet = true;
        drive.ataSmartSupported = true;
    } else {
        // SATA drives behind SAS and RAID adapters answer INQUIRY with the vendor "ATA".
        drive.ataCommandSet = drive.vendor == "ATA";
        drive.ataSmartSupported = drive.ataCommandSet;
        if (drive.ataCommandSet) drive.vendor.clear();
    }
    if (drive.rotationRate) drive.solidState = *drive.rotationRate == 1;
}

// A drive without ATA or NVMe SMART (virtio, a memory card, FireWire, anything unknown): named
// from what sysfs says of it.
void describeOtherDrive(const Sysfs& sysfs, const BlockDevice& disk, DriveDevice& drive) {
    auto device = deviceLink(sysfs, disk);
    drive.nodePath = device.empty() ? disk.sysPath : device;
    drive.nodeName = drive.nodePath.filename().string();
    if (drive.transport == Transport::Mmc) {
        drive.model = sysfs.text(drive.nodePath / "name").value_or("");
        drive.serial = sysfs.text(drive.nodePath / "serial").value_or("");
        drive.firmware = sysfs.text(drive.nodePath / "fwrev").value_or("");
    } else if (drive.transport == Transport::Virtio) {
        drive.serial = sysfs.text(disk.sysPath / "serial").value_or("");
    } else {
        describeScsiDevice(sysfs, drive);
    }
}

}  // namespace

DriveDevice readDriveDevice(const Sysfs& sysfs, const BlockDevice& disk) {
    DriveDevice drive;
    drive.transport = classify(sysfs, disk);
    drive.interconnect = interconnectName(drive.transport);
    drive.solidState = !disk.rotational;

    switch (drive.transport) {
        case Transport::Nvme:
            describeNvmeDrive(sysfs, disk, drive);
            break;
        case Transport::Ata:
        case Transport::Usb:
        case Transport::Scsi:
            describeScsiAttachedDrive(sysfs, disk, drive);
            break;
        case Transport::Virtio:
        case Transport::Mmc:
        case Transport::FireWire:
        case Transport::Unknown:
            describeOtherDrive(sysfs, disk, drive);
            break;
        case Transport::Virtual:
            drive.nodePath = disk.sysPath;
            drive.nodeName = disk.name;
            break;
    }
    if (!drive.nodePath.empty() && drive.transport != Transport::Virtual) {
        drive.adapterPath = ancestorNamed(drive.nodePath, pciAddressPattern());
    }
    drive.internal = drive.transport != Transport::Usb && drive.transport != Transport::FireWire &&
                     !disk.removable && !behindExternalPort(sysfs, drive.nodePath);
    drive.location = byPathLocation(drive, disk, sysfs);
    return drive;
}

}  // namespace kelvane::platform::linux_
