#pragma once
// The shapes of the desktop's D-Bus protocols as sdbus-c++ types, and Values turned into
// variants for their property maps.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace kelvane::platform::desktop_dbus {

using VariantMap = std::map<std::string, sdbus::Variant>;
// (ia{sv}av): an item of a dbusmenu layout; its children are variants holding the same type.
using MenuLayout = sdbus::Struct<std::int32_t, VariantMap, std::vector<sdbus::Variant>>;
// (ia{sv}): an item's properties in GetGroupProperties and ItemsPropertiesUpdated.
using MenuItemProperties = sdbus::Struct<std::int32_t, VariantMap>;
// (iiay): an icon given as pixels.
using IconPixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
// (sa(iiay)ss): icon name, icon pixels, title, text.
using ToolTip = sdbus::Struct<std::string, std::vector<IconPixmap>, std::string, std::string>;

// Text, booleans and numbers as the variant of their D-Bus type; anything else as its text.
sdbus::Variant toVariant(const Value& value);
VariantMap toVariantMap(const Dictionary& dictionary);

// Runs a task on the agent's main queue.
using PostToMain = std::function<void(std::function<void()>)>;
// Writes a line to the event log.
using LogLine = std::function<void(const std::string&)>;

}  // namespace kelvane::platform::desktop_dbus
