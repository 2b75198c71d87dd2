#pragma once
// `kelvane history --png/--svg`: a drive's history drawn by the windowed application's own
// chart, off screen, into a picture file — by kelvane-history-chart, run for the purpose, so
// that the client's other commands never map Qt.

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

// Draws the chart into the picture file. False when it was not drawn; the problem has then
// been said on standard error.
bool writeHistoryChart(const HistoryChartRequest& request);

}  // namespace kelvane::cli
