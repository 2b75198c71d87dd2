#pragma once
// A drive's history drawn by the windowed application's own chart, off screen, into a picture
// file (PNG or SVG).

#include <optional>
#include <string>

#include "common/history_chart_request.h"

namespace kelvane::historychart {

// Draws the chart into the picture file; the problem in words when it cannot.
std::optional<std::string> drawHistoryPicture(const apps::HistoryChartRequest& request);

}  // namespace kelvane::historychart
