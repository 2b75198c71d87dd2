#pragma once
// The status menu in the shape com.canonical.dbusmenu sends it: a tree of items, each an id, a
// few named properties ("label", "enabled", "visible", "icon-name", "type", "children-display")
// and its children. Item 0 is the root. Built from the agent's picture of the menu, so the tray
// draws exactly what the agent shows: drive items with their status dot, their detail panel as
// a submenu of dimmed text lines, the fixed items, "No Flash Drives Found".

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/value.h"
#include "platform/desktop.h"

namespace kelvane::platform::desktop_dbus {

struct DbusMenuNode {
    std::int32_t id = 0;
    Dictionary properties;
    std::vector<DbusMenuNode> children;
};

// The whole menu under the root item 0.
DbusMenuNode dbusMenuTree(const std::vector<MenuItem>& items);

// The item with this id in the tree, or nullptr.
const DbusMenuNode* findDbusMenuNode(const DbusMenuNode& root, std::int32_t id);

// What GetLayout answers: the item with `depth` levels of children below it (-1: all), each
// with only the named properties (none named: all of them).
DbusMenuNode dbusMenuLayout(const DbusMenuNode& node, int depth,
                            const std::vector<std::string>& propertyNames);

}  // namespace kelvane::platform::desktop_dbus
