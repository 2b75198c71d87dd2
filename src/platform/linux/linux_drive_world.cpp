/*
 * Builds every part of the Linux drive world from one options value. The members are initialised
 * in the order the header declares them, and that order matters: `options_` must exist before
 * `contents_` reads its `devRoot`, and `tree_` must exist before the registry builder and the
 * plug-ins take it. The builder and the disk arbitration share the one contents probe.
 */
#include "platform/linux/linux_drive_world.h"

namespace kelvane::platform::linux_ {

namespace {

LinuxRegistryOptions registryOptions(const LinuxDriveWorldOptions& o,
                                     std::shared_ptr<ContentsProbe> contents) {
    LinuxRegistryOptions options;
    options.sysfsRoot = o.sysfsRoot;
    options.devRoot = o.devRoot;
    options.contents = std::move(contents);
    // When `probeBridges` is false, the SAT probe keeps the default that `LinuxRegistryOptions`
    // gives it.
    if (o.probeBridges) options.satProbe = makeSatProbe();
    options.notice = o.notice;
    return options;
}

// Only the notice callback is taken, so the openers and the 10000 ms timeout keep their defaults.
LinuxDrivePluginsOptions pluginOptions(const LinuxDriveWorldOptions& o) {
    LinuxDrivePluginsOptions options;
    options.notice = o.notice;
    return options;
}

}  // namespace

LinuxDriveWorld::LinuxDriveWorld(RegistryTree::Deliver deliver, LinuxDriveWorldOptions options)
    : options_(std::move(options)),
      contents_(makeSystemContentsProbe(options_.devRoot)),
      tree_(std::move(deliver)),
      builder_(tree_, registryOptions(options_, contents_)),
      arbitration_(LinuxDiskArbitrationOptions{options_.sysfsRoot, options_.mountInfo, contents_}),
      naming_(options_.sysfsRoot),
      plugins_(tree_, pluginOptions(options_)) {
    if (options_.addEveryDisk) builder_.populate();
}

bool LinuxDriveWorld::watchHotplug(dispatch::Dispatcher& dispatcher, std::string& error) {
    // A second call returns true and opens no other monitor. After a failure `hotplug_` stays
    // null, so a later call tries again.
    if (hotplug_) return true;
    hotplug_ = HotplugMonitor::open(builder_, error);
    if (!hotplug_) return false;
    hotplug_->watch(dispatcher);
    return true;
}

}  // namespace kelvane::platform::linux_
