#pragma once
// A drive's SMART history file read back: the agent appends one row of normalised and raw
// values per reading under three header lines (numbers, names, thresholds and raw formats).
// From it the window draws the life remaining and any attribute over time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::app {

using TimePoint = std::chrono::system_clock::time_point;

struct HistoryColumn {
    std::string id;  // attribute number
    std::string name;
    std::string threshold;
};

struct HistoryRow {
    TimePoint time;
    std::vector<std::string> values;  // normalised, one per column
    std::vector<std::string> raws;    // raw, one per column
};

struct SmartHistory {
    std::vector<HistoryColumn> columns;
    std::vector<HistoryRow> rows;  // in the file's order
};

struct HistoryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws HistoryError when the three header lines are missing or do not match each other.
// Rows whose field count or time stamp does not fit are skipped (a reading cut short by a
// crash must not hide the rest).
SmartHistory parseSmartHistory(std::string_view csv);

// "yyyy-MM-dd HH:mm:ss.SS" in local time, as the agent writes it; nullopt for anything else.
std::optional<TimePoint> parseHistoryTime(std::string_view text);

struct SeriesPoint {
    TimePoint time;
    double value = 0;
};

// The life remaining at every row, by the agent's own life rule; rows without a life value
// are left out. `nvme`: the drive is an NVMe drive (its "percentLeft" counts).
std::vector<SeriesPoint> lifeSeries(const SmartHistory& history, bool nvme);

// One column over time, normalised or raw (the raw value's leading number).
std::vector<SeriesPoint> columnSeries(const SmartHistory& history, std::size_t column, bool raw);

}  // namespace kelvane::app
