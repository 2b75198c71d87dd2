#pragma once
// The drive side of the linux world in one piece: the registry tree filled from sysfs, the disk
// descriptions, the naming rules, the SMART plug-ins and the hotplug monitor, wired together
// the way the agent and the tools use them.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/dispatch/dispatch.h"
#include "platform/linux/hotplug_monitor.h"
#include "platform/linux/linux_disk_arbitration.h"
#include "platform/linux/linux_drive_naming.h"
#include "platform/linux/linux_drive_plugins.h"
#include "platform/linux/linux_registry.h"
#include "platform/registry_tree.h"

namespace kelvane::platform::linux_ {

struct LinuxDriveWorldOptions {
    std::filesystem::path sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    // Ask USB bridges whether they pass ATA commands through (needs the rights; a bridge that
    // cannot be asked is assumed to).
    bool probeBridges = true;
    // Every disk present is added at the start; without, the world starts empty and a caller
    // that is about one disk adds just that one (registryBuilder().addDisk), so that the other
    // disks are neither described nor probed.
    bool addEveryDisk = true;
    // Lines for the event log: a bridge without pass-through, SMART access without the rights.
    // Each is said once per drive.
    std::function<void(const std::string& message)> notice;
};

class LinuxDriveWorld {
  public:
    // `deliver` puts registry notifications on the main queue.
    LinuxDriveWorld(RegistryTree::Deliver deliver, LinuxDriveWorldOptions options = {});

    RegistryTree& registry() { return tree_; }
    LinuxRegistry& registryBuilder() { return builder_; }
    DiskArbitration& diskArbitration() { return arbitration_; }
    DriveNaming& driveNaming() { return naming_; }
    LinuxDrivePlugins& drivePlugins() { return plugins_; }

    // Follows arrivals and removals on the dispatcher's main queue from now on. False, with the
    // reason in `error`, when no device events can be had (the disks found at start remain).
    bool watchHotplug(dispatch::Dispatcher& dispatcher, std::string& error);

  private:
    LinuxDriveWorldOptions options_;
    std::shared_ptr<ContentsProbe> contents_;
    RegistryTree tree_;
    LinuxRegistry builder_;
    LinuxDiskArbitration arbitration_;
    LinuxDriveNaming naming_;
    LinuxDrivePlugins plugins_;
    std::unique_ptr<HotplugMonitor> hotplug_;
};

}  // namespace kelvane::platform::linux_
