/*
 * Checks that block uevents change the registry tree built over a fake sysfs. Each test first
 * writes the device into the fake sysfs and then feeds the matching event to applyUevent, which
 * reads sysfs to add, update or remove nodes. FirstMatch and Terminated notifications on whole
 * media record the kernel names of disks that arrive and leave, so a test can tell real arrivals
 * and departures from in-place changes. The tree runs its callbacks immediately, so the lists are
 * up to date as soon as each event call returns.
 */
#include "platform/linux/hotplug_monitor.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::FakeSysfs;

// The registry is never populated here, so nodes come only from the events a test sends.
class HotplugTest : public ::testing::Test {
  protected:
    HotplugTest() : tree([](std::function<void()> f) { f(); }) {
        LinuxRegistryOptions options;
        options.sysfsRoot = sysfs.root();
        // The registry reads the fake sysfs root instead of /sys.
        registry = std::make_unique<LinuxRegistry>(tree, std::move(options));
        // Both notifications match only whole media, so partitions never show up in arrived or
        // left.
        auto whole = propertyMatching(Dictionary{{"Whole", Value(true)}});
        // Builds one callback per list. It records each object's "BSD Name" and releases the
        // object so that the retained-object count can return to zero.
        auto record = [this](std::vector<std::string>& into) {
            return [this, &into](std::vector<RegistryObject> objects) {
                for (auto o : objects) {
                    into.push_back(tree.property(o, "BSD Name").value_or(Value()).stringOr());
                    tree.release(o);
                }
            };
        };
        // Objects that already match when the notification is added are handed back here; they are
        // released and not recorded as arrivals.
        for (auto o : tree.addNotification(NotificationKind::FirstMatch, whole, record(arrived)))
            tree.release(o);
        tree.addNotification(NotificationKind::Terminated, whole, record(left));
    }

    void event(const char* action, const char* devtype, const char* name) {
        // The subsystem is always "block"; only the action, device type and name vary.
        applyUevent(*registry, Uevent{action, "block", devtype, name});
    }

    FakeSysfs sysfs;
    RegistryTree tree;
    std::unique_ptr<LinuxRegistry> registry;
    std::vector<std::string> arrived, left;
};

TEST_F(HotplugTest, DiskAndPartitionEventsChangeTheTree) {
    auto disk = sysfs.usbDisk("sdb", "S", FakeSysfs::DiskOptions::numbered(8, 16));
    event("add", "disk", "sdb");
    EXPECT_EQ(arrived, std::vector<std::string>{"sdb"});

    sysfs.partition(disk, "sdb1", 1, 100, 17);
    event("add", "partition", "sdb1");
    EXPECT_NE(tree.findNode("BSD Name", Value("sdb1")), kNoObject);
    event("remove", "partition", "sdb1");
    EXPECT_EQ(tree.findNode("BSD Name", Value("sdb1")), kNoObject);

    // Removing the disk has to take down its whole subtree, including the USB node that holds the
    // serial number.
    event("remove", "disk", "sdb");
    EXPECT_EQ(left, std::vector<std::string>{"sdb"});
    EXPECT_EQ(tree.findNode("USB Serial Number", Value("S")), kNoObject);
    // Zero retained objects shows that every object handed to the callbacks was released and the
    // removal left nothing behind.
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

TEST_F(HotplugTest, MediumInsertedAndTakenOutOfACardReader) {
    auto options = FakeSysfs::DiskOptions::numbered(8, 0);
    // A size of zero sectors models a card reader with no card in it.
    options.sectors = 0;
    options.removable = true;
    auto disk = sysfs.usbDisk("sdc", "READER", options);
    event("add", "disk", "sdc");
    EXPECT_TRUE(arrived.empty()) << "an empty reader is no media";

    // Writing a non-zero size (2048 sectors) before the change event makes the reader count as
    // media; the registry learns of it only through the event.
    sysfs.file(disk + "/size", "2048\n");
    event("change", "disk", "sdc");
    EXPECT_EQ(arrived, std::vector<std::string>{"sdc"});

    // Going back to size 0 ends the media, and the disk's removal reaches the Terminated
    // notification.
    sysfs.file(disk + "/size", "0\n");
    event("change", "disk", "sdc");
    EXPECT_EQ(left, std::vector<std::string>{"sdc"});
}

TEST_F(HotplugTest, ARewrittenTableIsReadAgainWithoutTheDiskLeaving) {
    auto disk = sysfs.ataDisk("sda", 1, "M", "S", "F", 1, {});
    sysfs.partition(disk, "sda1", 1, 100, 1);
    event("add", "disk", "sda");
    // The old partition has to disappear from both the disk's folder and class/block before the
    // change event, or it would still be found.
    sysfs.remove(disk + "/sda1");
    sysfs.remove("class/block/sda1");
    sysfs.partition(disk, "sda2", 2, 100, 2);
    // A change event on the disk re-reads its partitions in place.
    event("change", "disk", "sda");
    EXPECT_EQ(tree.findNode("BSD Name", Value("sda1")), kNoObject);
    EXPECT_NE(tree.findNode("BSD Name", Value("sda2")), kNoObject);
    // The disk never leaves and is recorded as arriving exactly once, so a re-read table is not
    // reported as a new disk.
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(arrived, std::vector<std::string>{"sda"});
}

TEST_F(HotplugTest, OtherSubsystemsAndUnknownNamesAreIgnored) {
    applyUevent(*registry, Uevent{"add", "usb", "usb_device", "2-1"});
    // "sdq" has no sysfs entry, so neither its add nor its remove produces a node or a
    // notification.
    event("add", "disk", "sdq");
    event("remove", "disk", "sdq");
    EXPECT_TRUE(arrived.empty());
    EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace kelvane::platform::linux_
