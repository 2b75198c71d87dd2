/*
 * Exercises RegistryTree on a three-level tree that is built fresh for each test: a device
 * carrying a serial number, the whole media disk0, and its slice disk0s1. Lookups hand out
 * retained handles that the test must release. Property searches run up or down from an entry.
 * Notifications are queued through the fixture's deliver function, so each test runs them by hand
 * and can check how many were raised.
 */
#include "platform/registry_tree.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

// The deliver function stores callbacks instead of running them, so a test chooses when each one
// runs.
struct Fixture {
    std::vector<std::function<void()>> delivered;
    RegistryTree tree{[this](std::function<void()> f) { delivered.push_back(std::move(f)); }};
    RegistryObject device, media, slice;
    Fixture() {
        device = tree.addNode(tree.root(),
                              {"IOAHCIDevice", {"IOService"}, "dev", {{"Serial Number", Value("S1")}}});
        media = tree.addNode(
            device,
            {"IOMedia", {"IOService"}, "disk0", {{"BSD Name", Value("disk0")}, {"Whole", Value(true)}}});
        slice = tree.addNode(
            media,
            {"IOMedia", {"IOService"}, "disk0s1", {{"BSD Name", Value("disk0s1")}, {"UUID", Value("U")}}});
    }
};

TEST(RegistryTreeTest, MatchingWalksAndReleaseDiscipline) {
    Fixture f;
    auto m = f.tree.getMatchingService(bsdNameMatching("disk0"));
    EXPECT_EQ(m, f.media);
    auto parent = f.tree.getParentEntry(m);
    EXPECT_EQ(parent, f.device);
    // Both lookups retained their result, so two handles are outstanding until they are released.
    EXPECT_EQ(f.tree.retainedObjectCount(), 2);
    f.tree.release(m);
    f.tree.release(parent);
    EXPECT_EQ(f.tree.retainedObjectCount(), 0);
    EXPECT_EQ(f.tree.getMatchingService(bsdNameMatching("disk9")), kNoObject);
}

// Serial Number sits on the parent device and UUID on the child slice, so each is found only when
// the search runs in its direction.
TEST(RegistryTreeTest, PropertySearchDirections) {
    Fixture f;
    EXPECT_EQ(f.tree.searchProperty(f.media, "Serial Number", Search::Parents), Value("S1"));
    EXPECT_FALSE(f.tree.searchProperty(f.media, "Serial Number", Search::EntryOnly));
    EXPECT_EQ(f.tree.searchProperty(f.media, "UUID", Search::Descendants), Value("U"));
    EXPECT_FALSE(f.tree.searchProperty(f.media, "UUID", Search::Parents));
}

TEST(RegistryTreeTest, NotificationsFireOnArrivalAndRemoval) {
    Fixture f;
    std::vector<RegistryObject> arrived, gone;
    auto present =
        f.tree.addNotification(NotificationKind::FirstMatch, propertyMatching({{"Whole", Value(true)}}),
                               [&](auto objs) { arrived = objs; });
    f.tree.addNotification(NotificationKind::Terminated, propertyMatching({{"Whole", Value(true)}}),
                           [&](auto objs) { gone = objs; });
    // A FirstMatch registration returns the entries that already match at once, here the whole
    // disk0, rather than passing them through the callback.
    ASSERT_EQ(present, std::vector<RegistryObject>{f.media});
    f.tree.release(f.media);
    auto disk1 = f.tree.addNode(f.tree.root(), {"IOMedia", {}, "disk1", {{"Whole", Value(true)}}});
    // Adding disk1 queues one arrival delivery but runs nothing yet.
    ASSERT_EQ(f.delivered.size(), 1u);
    f.delivered[0]();
    EXPECT_EQ(arrived, std::vector<RegistryObject>{disk1});
    // Removing the device takes its subtree with it. Only disk0 carries Whole, so one termination
    // is queued, naming it.
    f.tree.removeNode(f.device);
    ASSERT_EQ(f.delivered.size(), 2u);
    f.delivered[1]();
    EXPECT_EQ(gone, std::vector<RegistryObject>{f.media});
    EXPECT_EQ(f.tree.getMatchingService(bsdNameMatching("disk0")), kNoObject)
        << "removed entries no longer match";
    EXPECT_EQ(f.tree.property(f.media, "BSD Name"), Value("disk0")) << "a held handle stays readable";
}

}  // namespace
}  // namespace kelvane::platform
