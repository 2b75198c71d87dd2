/*
 * Turns a history file's rows into time-stamped points for a chart, either from each row's life
 * value or from one column read as a number; rows that give no value are skipped, so a series can
 * be shorter than the file or empty.
 */
#include "app/smart_history.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvane::app {

namespace {

// Takes the number at the start of the text, after any leading whitespace, so "42 (min 10)" gives
// 42; text with no number at its start, such as "n/a" or "", gives nullopt.
std::optional<double> leadingNumber(const std::string& text) {
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    return number;
}

}  // namespace

std::vector<SeriesPoint> lifeSeries(const agent::HistoryFile& history, bool nvme) {
    std::vector<SeriesPoint> series;
    for (const auto& row : history.rows)
        if (auto life = agent::lifeOfRow(history.header, row, nvme))
            series.push_back({row.time, static_cast<double>(*life)});
    return series;
}

std::vector<SeriesPoint> columnSeries(const agent::HistoryFile& history, std::size_t column, bool raw) {
    std::vector<SeriesPoint> series;
    // A column past the header gives an empty series instead of an out-of-range index.
    if (column >= history.header.columns.size()) return series;
    for (const auto& row : history.rows)
        if (auto value = leadingNumber(raw ? row.rawValues[column] : row.values[column]))
            series.push_back({row.time, *value});
    return series;
}

}  // namespace kelvane::app
