/*
 * Turns the agent's MenuItem list into a DbusMenuNode tree under root item 0. The same file finds
 * items in that tree by id and cuts copies of it to a depth and a set of property names, which is
 * what the dbusmenu object answers with.
 */
#include "platform/desktop_dbus/dbusmenu_layout.h"

#include <algorithm>

namespace kelvane::platform::desktop_dbus {

namespace {

// Properties at their dbusmenu default ("standard" type, enabled, visible) are left out, as the
// protocol allows.
DbusMenuNode nodeOf(const MenuItem& item) {
    DbusMenuNode node;
    node.id = item.id;
    // A separator carries only its type, with no label or icon.
    if (item.separator) {
        node.properties["type"] = Value("separator");
    } else {
        node.properties["label"] = Value(item.title);
        if (!item.imageName.empty()) node.properties["icon-name"] = Value(item.imageName);
    }
    if (!item.enabled) node.properties["enabled"] = Value(false);
    if (item.hidden) node.properties["visible"] = Value(false);
    // This marks an item that has children, so the tray opens them as a submenu.
    if (!item.submenu.empty()) node.properties["children-display"] = Value("submenu");
    for (const auto& child : item.submenu) node.children.push_back(nodeOf(child));
    return node;
}

}  // namespace

DbusMenuNode dbusMenuTree(const std::vector<MenuItem>& items) {
    DbusMenuNode root;
    // The root keeps the default id 0.
    root.properties["children-display"] = Value("submenu");
    for (const auto& item : items) root.children.push_back(nodeOf(item));
    return root;
}

// The search is depth-first and pre-order, so if an id occurs twice, the earlier item is found.
const DbusMenuNode* findDbusMenuNode(const DbusMenuNode& root, std::int32_t id) {
    if (root.id == id) return &root;
    for (const auto& child : root.children)
        if (auto found = findDbusMenuNode(child, id)) return found;
    return nullptr;
}

DbusMenuNode dbusMenuLayout(const DbusMenuNode& node, int depth,
                            const std::vector<std::string>& propertyNames) {
    DbusMenuNode out;
    out.id = node.id;
    for (const auto& [name, value] : node.properties)
        if (propertyNames.empty() ||
            std::find(propertyNames.begin(), propertyNames.end(), name) != propertyNames.end())
            out.properties.emplace(name, value);
    // Depth 0 copies no children. A negative depth is passed down unchanged, so every level is
    // kept. For example, depth 1 gives the children with none of their own.
    if (depth != 0)
        for (const auto& child : node.children)
            out.children.push_back(dbusMenuLayout(child, depth < 0 ? depth : depth - 1, propertyNames));
    return out;
}

}  // namespace kelvane::platform::desktop_dbus
