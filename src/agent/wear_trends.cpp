/*
 * Keeps, for each history file path, the drive's life points in time order, so a trend costs one
 * file read and later readings only add to memory. trendOf is the single entry point under the
 * lock: it compares the file's inode with the one the points came from, reloads through load when
 * they differ, appends the current reading, trims to the window and fits the line with wearTrend.
 * addTrendKeys turns a drive record into that call and writes the rate and forecast back into the
 * record.
 */
#include "agent/wear_trends.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "agent/drive_record.h"
#include "agent/drive_record_keys.h"
#include "agent/history_file.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

namespace {

// A file renamed over the old one has a new inode, so a change here forces a reload; a missing
// file gives nullopt.
std::optional<std::uint64_t> identityOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_ino);
}

// Points older than the window before the newest one no longer count.
void dropOutdated(std::vector<LifePoint>& points) {
    if (points.empty()) return;
    const auto start =
        points.back().time - std::chrono::duration_cast<timefmt::WallTime::duration>(kTrendWindow);
    // Points are in time order, so everything before the first point inside the window goes; with
    // the newest at day 100, points from days 5 and 8 fall before day 10 and are dropped.
    points.erase(points.begin(), std::find_if(points.begin(), points.end(),
                                              [&](const LifePoint& p) { return p.time >= start; }));
}

}  // namespace

void WearTrends::load(Series& series, const std::filesystem::path& file, bool nvme,
                      std::optional<std::uint64_t> identity) {
    // Cleared first so a reload never mixes points from the replaced file with the new one.
    series.points.clear();
    series.fileIdentity = identity;
    // With nullopt stored, the series is read only once a file appears and its inode differs.
    if (!identity) return;  // no history yet
    std::string error;
    const auto header = forEachHistoryRow(
        file,
        [&](const HistoryHeader& columns, const HistoryRow& row) {
            const auto life = lifeOfRow(columns, row, nvme);
            if (!life) return;
            // Rows are in time order unless the clock was set back; a point from before the
            // last one would bend the line, so the series keeps time order.
            if (!series.points.empty() && row.time < series.points.back().time) return;
            series.points.push_back({row.time, static_cast<double>(*life)});
            // Trimming as the file is read keeps a long history from being held whole in memory.
            if (series.points.size() % 4096 == 0) dropOutdated(series.points);
        },
        error);
    // The rows read before the failure are kept, and the identity is stored, so the file is not
    // read again until it changes.
    if (!header) tsLog::entry("AGT wear trend: " + error);
    dropOutdated(series.points);
}

std::optional<WearTrend> WearTrends::trendOf(const std::filesystem::path& file, bool nvme,
                                             const LifePoint& current, std::int64_t threshold) {
    std::lock_guard lock(mutex_);
    Series& series = series_[file.string()];
    const auto identity = identityOf(file);
    if (identity != series.fileIdentity) load(series, file, nvme, identity);
    // Only a reading newer than the last point is added, so a row already read is not counted
    // twice; the reading stays in the series for later passes.
    if (series.points.empty() || current.time > series.points.back().time) series.points.push_back(current);
    dropOutdated(series.points);
    return wearTrend(series.points, threshold);
}

void WearTrends::addTrendKeys(Dictionary& record, std::int64_t threshold) {
    const DriveRecord drive = DriveRecord::from(record);
    const auto stamp = timefmt::parseLocalTime(textOf(drive.timestamp));
    if (!drive.lifeRemaining || !stamp) return;
    const auto trend = trendOf(fileOf_(record), drive.nvme(),
                               {*stamp, static_cast<double>(*drive.lifeRemaining)}, threshold);
    if (!trend) return;
    // Rounded to two decimals: 1.2345 gives 123.45, then 123, then 1.23.
    record[std::string(record::kDriveWearRate)] = std::round(trend->lifePointsPer30Days * 100.0) / 100.0;
    if (trend->forecast)
        record[std::string(record::kDriveLifeForecast)] =
            timefmt::formatLocalTime(*trend->forecast, 0).substr(0, 10);
}

}  // namespace kelvane::agent
