#pragma once
// `kelvane history --png/--svg`: a drive's history drawn by the windowed application's own
// chart, off screen, into a picture file — by kelvane-history-chart, run for the purpose, so
// that the client's other commands never map Qt.

#include "common/history_chart_request.h"

namespace kelvane::cli {

using apps::HistoryChartRequest;

// Draws the chart into the picture file. False when it was not drawn; the problem has then
// been said on standard error.
bool writeHistoryChart(const HistoryChartRequest& request);

}  // namespace kelvane::cli
