// The linux world on the machine the tests run on: whatever disks it has, every media node is
// well formed and has a description. Asks no drive anything.

#include <gtest/gtest.h>

#include "platform/linux/linux_drive_world.h"

namespace kelvane::platform::linux_ {
namespace {

TEST(RealSystem, EveryMediaNodeIsWellFormedAndDescribed) {
    LinuxDriveWorldOptions options;
    options.probeBridges = false;
    LinuxDriveWorld world([](std::function<void()> f) { f(); }, options);
    auto& tree = world.registry();
    auto media = tree.getMatchingServices(propertyMatching(Dictionary{{"Whole", Value(true)}}));
    for (auto m : media) {
        auto name = tree.property(m, "BSD Name").value_or(Value()).stringOr();
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(world.driveNaming().wholeDiskName(name), name);
        auto description = world.diskArbitration().copyDescription(name);
        ASSERT_TRUE(description);
        EXPECT_EQ((*description)["DAMediaWhole"], Value(true));
        EXPECT_TRUE(tree.searchProperty(m, "Protocol Characteristics", Search::Parents));
        tree.release(m);
    }
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

}  // namespace
}  // namespace kelvane::platform::linux_
