#pragma once
// `kelvane history --png/--svg`: a drive's history drawn by the windowed application's own
// chart, off screen, into a picture file.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::cli {

struct HistoryChartRequest {
    std::filesystem::path historyFile;
    bool nvme = false;
    double lowLifeThreshold = 5;
    std::optional<std::string> attribute;  // an attribute number; nothing: the life remaining
    std::filesystem::path picture;         // .png or .svg as `svg` says
    bool svg = false;
};

// True when charts can be drawn by this build (it was built with Qt Charts).
bool historyChartsAvailable();

// Draws the chart into the picture file; the problem in words when it cannot.
std::optional<std::string> writeHistoryChart(const HistoryChartRequest& request);

}  // namespace kelvane::cli
