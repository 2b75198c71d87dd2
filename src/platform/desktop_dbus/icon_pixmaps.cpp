/*
 * Reads a file of pixmaps laid end to end into IconPixmap entries and maps a plain icon name to
 * its file in one folder. Each entry is an 8-byte big-endian header (width, height) followed by
 * width × height × 4 pixel bytes. One malformed entry discards the whole file.
 */
#include "platform/desktop_dbus/icon_pixmaps.h"

#include <fstream>
#include <iterator>

namespace kelvane::platform::desktop_dbus {

namespace {

// Larger than any tray draws; a bigger size means the file is not one of ours.
constexpr std::uint32_t kLargestSide = 1024;

// The caller checks that four bytes exist at `at`; for example, bytes 00 00 00 16 give 22.
std::uint32_t bigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

}  // namespace

std::vector<IconPixmap> readIconPixmaps(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::vector<IconPixmap> pixmaps;
    for (std::size_t at = 0; at < bytes.size();) {
        // A tail of one to seven bytes cannot hold a header, so the file counts as not ours. A
        // missing file reads as no bytes and gives an empty list.
        if (bytes.size() - at < 8) return {};
        const auto width = bigEndian32(bytes, at), height = bigEndian32(bytes, at + 4);
        if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return {};
        // Both sides are capped at 1024, so this is at most 4,194,304; a 22×22 icon needs 1936
        // bytes.
        const std::size_t length = std::size_t{width} * height * 4;
        at += 8;
        if (bytes.size() - at < length) return {};
        pixmaps.emplace_back(
            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
            std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + length)));
        at += length;
    }
    return pixmaps;
}

std::vector<IconPixmap> IconPixmapFolder::pixmaps(const std::string& iconName) const {
    // An icon name is a plain name; anything that could leave the folder finds nothing.
    if (folder_.empty() || iconName.empty() || iconName.find('/') != std::string::npos || iconName[0] == '.')
        return {};
    return readIconPixmaps(folder_ / (iconName + ".argb"));
}

}  // namespace kelvane::platform::desktop_dbus
