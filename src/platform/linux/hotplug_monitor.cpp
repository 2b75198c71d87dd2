/*
 * Turns block-device uevents into registry changes. open picks the udev or kernel netlink source
 * and builds the monitor, and watch hands its descriptor to a dispatcher. dispatchPending then
 * copies each queued device into a Uevent, and applyUevent maps that to add, remove or refresh
 * calls on the registry. The object owns the udev context and monitor and releases both in its
 * destructor.
 */
#include "platform/linux/hotplug_monitor.h"

#include <libudev.h>

#include <filesystem>

namespace kelvane::platform::linux_ {

void applyUevent(LinuxRegistry& registry, const Uevent& event) {
    // Events for other subsystems, or without a kernel name, change nothing.
    if (event.subsystem != "block" || event.name.empty()) return;
    // For a partition, any action other than add or remove, including change, has no effect.
    if (event.devtype == "partition") {
        if (event.action == "add") registry.addPartition(event.name);
        if (event.action == "remove") registry.removePartition(event.name);
        return;
    }
    if (event.devtype != "disk") return;
    if (event.action == "add") {
        registry.addDisk(event.name);
    } else if (event.action == "remove") {
        registry.removeDisk(event.name);
    } else if (event.action == "change") {
        // A card reader or optical drive reports its medium coming and going as a change: the
        // disk is media only while it holds something.
        auto device = readBlockDevice(registry.sysfs(), event.name);
        // A disk that sysfs no longer shows counts as holding no medium, as does one whose size
        // reads 0 (an empty card reader).
        bool holdsMedium = device && device->sizeBytes > 0;
        // For a change event: an unknown disk with a medium is added, a known disk without one is
        // removed, and a known disk that still holds one is read again.
        if (!registry.hasDisk(event.name)) {
            if (holdsMedium) registry.addDisk(event.name);
        } else if (!holdsMedium) {
            registry.removeDisk(event.name);
        } else {
            registry.refreshDisk(event.name);
        }
    }
}

std::unique_ptr<HotplugMonitor> HotplugMonitor::open(LinuxRegistry& registry, std::string& error,
                                                     const std::string& runDirectory) {
    struct udev* udev = udev_new();
    if (!udev) {
        error = "cannot create a udev context";
        return nullptr;
    }
    std::error_code ec;
    // If the existence check fails, ec is set and the result is false, so the kernel source is
    // chosen.
    auto source = std::filesystem::exists(std::filesystem::path(runDirectory) / "control", ec)
                      ? Source::Udev
                      : Source::Kernel;
    struct udev_monitor* monitor =
        udev_monitor_new_from_netlink(udev, source == Source::Udev ? "udev" : "kernel");
    if (!monitor) {
        error = std::string("cannot listen to ") + (source == Source::Udev ? "udev" : "kernel") +
                " device events";
        udev_unref(udev);
        return nullptr;
    }
    // A null devtype accepts both disks and partitions of the block subsystem.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        error = "cannot receive block device events";
        udev_monitor_unref(monitor);
        udev_unref(udev);
        return nullptr;
    }
    // The constructor is private, so plain new is used here rather than make_unique.
    return std::unique_ptr<HotplugMonitor>(new HotplugMonitor(registry, udev, monitor, source));
}

HotplugMonitor::HotplugMonitor(LinuxRegistry& registry, struct udev* udev, struct udev_monitor* monitor,
                               Source source)
    : registry_(registry), udev_(udev), monitor_(monitor), source_(source) {}

HotplugMonitor::~HotplugMonitor() {
    // Unwatching first stops the dispatcher from calling dispatchPending on a monitor about to be
    // freed; fd() still needs the live monitor.
    if (watcher_) watcher_->unwatchFd(fd());
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
}

int HotplugMonitor::fd() const {
    return udev_monitor_get_fd(monitor_);
}

void HotplugMonitor::dispatchPending() {
    // The descriptor is non-blocking: receiving stops when nothing waits.
    while (struct udev_device* device = udev_monitor_receive_device(monitor_)) {
        auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
        Uevent event{text(udev_device_get_action(device)), text(udev_device_get_subsystem(device)),
                     text(udev_device_get_devtype(device)), text(udev_device_get_sysname(device))};
        // The strings are copied before the unref, because the returned char pointers belong to
        // the device.
        udev_device_unref(device);
        applyUevent(registry_, event);
    }
}

void HotplugMonitor::watch(dispatch::Dispatcher& dispatcher) {
    watcher_ = &dispatcher;
    // The callback captures this; watcher_ is recorded so the destructor can unregister it.
    dispatcher.watchFd(fd(), [this] { dispatchPending(); });
}

}  // namespace kelvane::platform::linux_
