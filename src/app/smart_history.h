#pragma once
// A drive's history file as the window charts it: the life remaining at every reading, or one
// attribute over time. The file is read by the agent's own history reader, so the window and
// the agent's wear trend see the same rows.

#include <chrono>
#include <cstddef>
#include <vector>

#include "agent/history_file.h"

namespace kelvane::app {

using TimePoint = std::chrono::system_clock::time_point;

struct SeriesPoint {
    TimePoint time;
    double value = 0;
};

// The life remaining at every row, by the agent's own life rule; rows without a life value
// are left out. `nvme`: the drive is an NVMe drive (its "percentLeft" counts).
std::vector<SeriesPoint> lifeSeries(const agent::HistoryFile& history, bool nvme);

// One column over time, normalised or raw (the raw value's leading number).
std::vector<SeriesPoint> columnSeries(const agent::HistoryFile& history, std::size_t column, bool raw);

}  // namespace kelvane::app
