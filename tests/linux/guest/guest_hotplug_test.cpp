// A disk leaving and arriving while the monitor listens: the USB disk is deleted through sysfs
// and found again by rescanning its SCSI host, the way a cable pulled and plugged back looks to
// the kernel. Run on its own, after the other guest tests: the disk may come back by another name.

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "guest_environment.h"
#include "platform/linux/hotplug_monitor.h"

namespace kelvane::platform::linux_::guest {
namespace {

TEST(GuestHotplug, UsbDiskLeavesAndComesBack) {
    RegistryTree tree([](std::function<void()> f) { f(); });
    LinuxRegistryOptions options;
    options.contents = makeSystemContentsProbe();
    LinuxRegistry registry(tree, std::move(options));
    registry.populate();
    std::string error;
    auto monitor = HotplugMonitor::open(registry, error);
    ASSERT_TRUE(monitor) << error;
    EXPECT_EQ(monitor->source(), HotplugMonitor::Source::Kernel) << "no udevd in the guest";

    std::vector<std::string> arrived, left;
    auto whole = propertyMatching(Dictionary{{"Whole", Value(true)}});
    auto record = [&tree](std::vector<std::string>& into) {
        return [&tree, &into](std::vector<RegistryObject> objects) {
            for (auto o : objects) {
                into.push_back(tree.property(o, "BSD Name").value_or(Value()).stringOr());
                tree.release(o);
            }
        };
    };
    for (auto o : tree.addNotification(NotificationKind::FirstMatch, whole, record(arrived))) tree.release(o);
    tree.addNotification(NotificationKind::Terminated, whole, record(left));

    auto waitFor = [&](auto done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{monitor->fd(), POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) monitor->dispatchPending();
        }
        return done();
    };

    auto usb = usbDisk();
    auto scsiDevice = std::filesystem::canonical("/sys/block/" + usb + "/device");
    auto host = scsiDevice.parent_path().parent_path().filename().string();  // hostN
    std::ofstream("/sys/block/" + usb + "/device/delete") << "1\n";
    ASSERT_TRUE(waitFor([&] { return !left.empty(); }));
    EXPECT_EQ(left, std::vector<std::string>{usb});
    EXPECT_EQ(tree.findNode("BSD Name", Value(usb + "1")), kNoObject);

    std::ofstream("/sys/class/scsi_host/" + host + "/scan") << "- - -\n";
    ASSERT_TRUE(waitFor([&] { return !arrived.empty(); }));
    ASSERT_EQ(arrived.size(), 1u);
    // The partition's own event follows the disk's; both end up in the tree.
    ASSERT_TRUE(waitFor([&] { return tree.findNode("BSD Name", Value(arrived[0] + "1")) != kNoObject; }));
    EXPECT_EQ(tree.searchProperty(tree.findNode("BSD Name", Value(arrived[0])), "Protocol Characteristics",
                                  Search::Parents)
                  .value_or(Value())
                  .find("Physical Interconnect")
                  ->stringOr(),
              "USB");
}

}  // namespace
}  // namespace kelvane::platform::linux_::guest
