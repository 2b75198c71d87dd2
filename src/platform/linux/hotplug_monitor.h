#pragma once
// Disks arriving and leaving while the agent runs. A udev monitor delivers the block devices'
// events (after udevd has processed them, so that udev's database already describes the new
// disk); without udevd it listens to the kernel's own uevents instead. The main queue watches
// the monitor's descriptor and the events become nodes added to or removed from the registry,
// whose notifications then fire.

#include <memory>
#include <string>

#include "foundation/dispatch/dispatch.h"
#include "platform/linux/linux_registry.h"

struct udev;
struct udev_monitor;

namespace kelvane::platform::linux_ {

struct Uevent {
    std::string action;     // "add", "remove", "change", …
    std::string subsystem;  // "block" for the events that matter here
    std::string devtype;    // "disk" or "partition"
    std::string name;       // kernel name: sdb, sdb1
};

// Applies one event to the registry: whole disks arrive and leave with their subtree,
// partitions come and go below their disk, a changed disk (new table, medium inserted or taken
// out) is read again.
void applyUevent(LinuxRegistry& registry, const Uevent& event);

class HotplugMonitor {
  public:
    enum class Source { Udev, Kernel };

    // Opens the monitor: udev's events when udevd runs (runDirectory/control exists), the
    // kernel's otherwise. nullptr with a reason in `error` when neither can be had.
    static std::unique_ptr<HotplugMonitor> open(LinuxRegistry& registry, std::string& error,
                                                const std::string& runDirectory = "/run/udev");
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    Source source() const { return source_; }
    int fd() const;
    // Reads every event waiting on the descriptor and applies it; never blocks.
    void dispatchPending();
    // Has the dispatcher's main queue run dispatchPending whenever events wait. Stops when the
    // monitor is destroyed.
    void watch(dispatch::Dispatcher& dispatcher);

  private:
    HotplugMonitor(LinuxRegistry& registry, struct udev* udev, struct udev_monitor* monitor, Source source);

    LinuxRegistry& registry_;
    struct udev* udev_;
    struct udev_monitor* monitor_;
    Source source_;
    dispatch::Dispatcher* watcher_ = nullptr;
};

}  // namespace kelvane::platform::linux_
