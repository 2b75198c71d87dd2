#pragma once
// Kelvane's icons as pixels, for trays that draw what the item sends rather than looking icons
// up by name. Drawn from the SVG icons when Kelvane is built, one file per icon ("NAME.argb"):
// each size as a 32-bit big-endian width and height followed by its ARGB32 pixels in network
// byte order — the StatusNotifierItem's own (iiay) layout.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop_dbus/bus_types.h"

namespace kelvane::platform::desktop_dbus {

// Every size in the file; nothing for a file that is missing, cut short or not of this kind.
std::vector<IconPixmap> readIconPixmaps(const std::filesystem::path& file);

class IconPixmapFolder {
  public:
    IconPixmapFolder() = default;  // no pixels: trays use the icon names alone
    explicit IconPixmapFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::vector<IconPixmap> pixmaps(const std::string& iconName) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace kelvane::platform::desktop_dbus
