#pragma once
// The real computer as the probe commands see it: the linux world holding only the disk a
// command reads (a device path leads to its sysfs node and ancestors; no other disk is described
// or probed), with everything the world and the readers have to tell (a bridge without ATA
// pass-through, SMART access without the rights, a reader's event-log line) written to standard
// error as one line each.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eventlog/ts_log.h"
#include "foundation/value.h"
#include "platform/linux/linux_drive_world.h"

namespace kelvane::probe {

// Whether a command's argument names a device (a path under /dev, or any block or character
// device file) rather than a recorded drive folder.
bool isDevicePath(const std::string& argument);

class LinuxProbeWorld {
  public:
    LinuxProbeWorld();
    ~LinuxProbeWorld();
    LinuxProbeWorld(const LinuxProbeWorld&) = delete;
    LinuxProbeWorld& operator=(const LinuxProbeWorld&) = delete;

    platform::linux_::LinuxDriveWorld& drives() { return *world_; }

    // The whole disk a block device file stands for ("/dev/sda1" → "sda"), added to the world;
    // nullopt with the reason when it is no disk of this computer.
    std::optional<std::string> diskOfBlockDevice(const std::string& devicePath, std::string& why);
    // The first namespace of an NVMe controller ("/dev/nvme0" → "nvme0n1"), added to the world;
    // a namespace's own block device names that namespace.
    std::optional<std::string> namespaceOfController(const std::string& devicePath, std::string& why);
    // The registry properties of the device two levels above a whole disk's media: the node
    // that is "SMART Capable" or "NVMe SMART Capable".
    std::optional<Dictionary> driveDeviceProperties(const std::string& disk);

  private:
    std::shared_ptr<EventLogSink> previousLog_;
    std::unique_ptr<platform::linux_::LinuxDriveWorld> world_;
};

// `kelvane-probe ata DEVICE`: the ATA SMART data dictionary of a disk of this computer, read
// live the way the agent reads it, printed as JSON like a recorded folder's; with recordTo, what
// the drive answered is saved as a recorded ATA folder that decodes to the same dictionary.
// Returns the exit status: 0 printed (and recorded); 1 no such disk, no SMART data, or the
// recording could not be saved; 2 recordTo is not a new or empty folder.
struct AtaDeviceRead {
    std::string device;
    std::filesystem::path database;
    std::optional<std::string> model, firmware;
    std::optional<std::string> recordTo;
};
int readAtaDevice(const AtaDeviceRead& request);

// The drive database the agent on this computer would use: its stored copy, else the one
// smartmontools installs; a path that does not exist (an empty database) without either.
std::filesystem::path linuxDriveDatabaseFile();

}  // namespace kelvane::probe
