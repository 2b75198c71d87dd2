#pragma once
// A drive's history drawn by the windowed application's own chart, off screen, into a picture
// file (PNG or SVG).

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::historychart {

struct HistoryPicture {
    std::filesystem::path historyFile;
    bool nvme = false;
    double lowLifeThreshold = 5;
    std::optional<std::string> attribute;  // an attribute number; nothing: the life remaining
    std::filesystem::path picture;         // .png or .svg as `svg` says
    bool svg = false;
};

// Draws the chart into the picture file; the problem in words when it cannot.
std::optional<std::string> drawHistoryPicture(const HistoryPicture& request);

}  // namespace kelvane::historychart
