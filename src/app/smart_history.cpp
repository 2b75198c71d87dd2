#include "app/smart_history.h"

#include <cstdlib>
#include <ctime>

#include "agent/life_remaining.h"
#include "foundation/value.h"

namespace kelvane::app {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto comma = line.find(',');
        pieces.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        line.remove_prefix(comma + 1);
    }
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto end = text.find('\n');
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

// Each header line has two halves of 1 + N fields; the left half is what the window needs.
std::size_t columnCount(const std::vector<std::string_view>& numbers) {
    if (numbers.size() < 2 || numbers.size() % 2 != 0 || numbers[0] != "time" ||
        numbers[numbers.size() / 2] != "time")
        throw HistoryError("the first line is not a history header");
    return numbers.size() / 2 - 1;
}

std::optional<double> leadingNumber(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double number = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return std::nullopt;
    return number;
}

}  // namespace

std::optional<TimePoint> parseHistoryTime(std::string_view text) {
    std::tm parts{};
    int hundredths = 0;
    char tail = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%2d%c", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &hundredths, &tail) != 7)
        return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == -1) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(hundredths * 10);
}

SmartHistory parseSmartHistory(std::string_view csv) {
    const auto text = lines(csv);
    if (text.size() < 3) throw HistoryError("the history has fewer than three header lines");
    const auto numbers = fields(text[0]), names = fields(text[1]), limits = fields(text[2]);
    const std::size_t n = columnCount(numbers);
    if (names.size() != numbers.size() || limits.size() != numbers.size())
        throw HistoryError("the header lines do not have the same number of fields");
    SmartHistory history;
    for (std::size_t i = 0; i < n; ++i)
        history.columns.push_back(
            {std::string(numbers[i + 1]), std::string(names[i + 1]), std::string(limits[i + 1])});
    for (std::size_t l = 3; l < text.size(); ++l) {
        const auto row = fields(text[l]);
        if (row.size() != numbers.size()) continue;
        const auto time = parseHistoryTime(row[0]);
        if (!time) continue;
        HistoryRow parsed{*time, {}, {}};
        for (std::size_t i = 0; i < n; ++i) {
            parsed.values.emplace_back(row[i + 1]);
            parsed.raws.emplace_back(row[n + 2 + i]);
        }
        history.rows.push_back(std::move(parsed));
    }
    return history;
}

std::vector<SeriesPoint> lifeSeries(const SmartHistory& history, bool nvme) {
    std::vector<SeriesPoint> series;
    for (const auto& row : history.rows) {
        Dictionary vsaDict;
        for (std::size_t i = 0; i < history.columns.size(); ++i) {
            const auto& column = history.columns[i];
            vsaDict[column.id] = Value(Dictionary{{"ID", Value(column.id)},
                                                  {"attributeName", Value(column.name)},
                                                  {"value", Value(row.values[i])},
                                                  {"threshold", Value(column.threshold)}});
        }
        if (auto life = agent::lifeRemaining(vsaDict, nvme))
            series.push_back({row.time, static_cast<double>(*life)});
    }
    return series;
}

std::vector<SeriesPoint> columnSeries(const SmartHistory& history, std::size_t column, bool raw) {
    std::vector<SeriesPoint> series;
    if (column >= history.columns.size()) return series;
    for (const auto& row : history.rows)
        if (auto value = leadingNumber(raw ? row.raws[column] : row.values[column]))
            series.push_back({row.time, *value});
    return series;
}

}  // namespace kelvane::app
