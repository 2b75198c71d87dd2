/*
 * Checks how a list of menu items becomes a dbusmenu tree with a root of id 0, and how a layout is
 * cut from any node of that tree by depth and by property names.
 */
#include "platform/desktop_dbus/dbusmenu_layout.h"

#include <gtest/gtest.h>

namespace kelvane::platform::desktop_dbus {
namespace {

// The fourth field marks a separator, the fifth enables the item and a true sixth field hides it,
// as the first test's expectations show.
std::vector<MenuItem> sampleMenu() {
    MenuItem open{1, "Open Kelvane…", "", false, true, false, {}};
    MenuItem quit{2, "Quit Kelvane Agent", "", false, true, true, {}};
    MenuItem line{3, "", "", true, true, false, {}};
    MenuItem drive{4, "Disk (87%)", "NSStatusAvailableFlat", false, true, false, {}};
    drive.submenu = {{100, "Disk", "InternalDrive", false, false, false, {}},
                     {101, "Serial Number: S1", "", false, false, false, {}}};
    return {open, quit, line, drive};
}

TEST(DbusMenuLayoutTest, ItemsKeepTheirOrderAndShowTheirStateAsProperties) {
    auto root = dbusMenuTree(sampleMenu());
    EXPECT_EQ(root.id, 0);
    ASSERT_EQ(root.children.size(), 4u);
    // Default states are left out, so an enabled, visible item with no icon carries only its
    // label.
    EXPECT_EQ(root.children[0].properties, (Dictionary{{"label", Value("Open Kelvane…")}}));
    EXPECT_EQ(root.children[1].properties.at("visible"), Value(false));
    // A separator carries only its type, not even an empty label.
    EXPECT_EQ(root.children[2].properties, (Dictionary{{"type", Value("separator")}}));
    const auto& drive = root.children[3];
    EXPECT_EQ(drive.properties.at("icon-name"), Value("NSStatusAvailableFlat"));
    EXPECT_EQ(drive.properties.at("children-display"), Value("submenu"));
    ASSERT_EQ(drive.children.size(), 2u);
    EXPECT_EQ(drive.children[0].properties.at("enabled"), Value(false));
    EXPECT_EQ(drive.children[0].properties.at("icon-name"), Value("InternalDrive"));
}

TEST(DbusMenuLayoutTest, LayoutAnswersForAnyItemToTheAskedDepthWithTheAskedProperties) {
    auto root = dbusMenuTree(sampleMenu());
    struct Case {
        std::int32_t parent;
        int depth;
        std::vector<std::string> names;
        std::size_t children, grandchildren, properties;
    };
    // Depth -1 gives every level and 0 gives the node alone. The names keep only the listed
    // properties, and an unknown name leaves none.
    const Case cases[] = {
        {0, -1, {}, 4, 2, 1},  // everything
        {0, 1, {}, 4, 0, 1},   // the top level only
        {0, 0, {}, 0, 0, 1},   // the root alone
        {4, -1, {"label"}, 2, 0, 1}, {4, -1, {"no-such"}, 2, 0, 0},
    };
    for (const auto& c : cases) {
        const auto* parent = findDbusMenuNode(root, c.parent);
        ASSERT_NE(parent, nullptr);
        auto layout = dbusMenuLayout(*parent, c.depth, c.names);
        const auto where = "parent " + std::to_string(c.parent) + " depth " + std::to_string(c.depth);
        EXPECT_EQ(layout.children.size(), c.children) << where;
        EXPECT_EQ(layout.properties.size(), c.properties) << where;
        if (c.parent == 0 && !layout.children.empty()) {
            // The drive, the item with the submenu, sits at index 3 of the top level.
            EXPECT_EQ(layout.children[3].children.size(), c.grandchildren) << where;
        }
    }
    EXPECT_EQ(findDbusMenuNode(root, 101)->properties.at("label"), Value("Serial Number: S1"));
    // An id not in the tree gives null.
    EXPECT_EQ(findDbusMenuNode(root, 55), nullptr);
}

}  // namespace
}  // namespace kelvane::platform::desktop_dbus
