/*
 * Keeps per-drive read counters under one mutex. noteRead either stamps the last successful read
 * or counts an error, forget drops a drive, and snapshot copies the whole map for other threads.
 */
#include "agent/drive_read_stats.h"

#include "agent/drive_record.h"

namespace kelvane::agent {

namespace {

bool gaveSmartData(const Dictionary& record) {
    const DriveRecord drive = DriveRecord::from(record);
    if (drive.smartCapabilities.value_or(0) == 0) return true;  // nothing to read: nothing failed
    // A SMART-capable drive counts as read only when its attribute table is present and not empty.
    return drive.attributes && !drive.attributes->empty();
}

}  // namespace

void DriveReadStats::noteRead(const std::string& bsd, const std::optional<Dictionary>& record,
                              std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    // operator[] creates a zeroed entry the first time a drive is seen.
    DriveReadStat& stat = stats_[bsd];
    if (record && gaveSmartData(*record))
        stat.lastSuccessfulRead = when;
    else
        ++stat.readErrors;
}

void DriveReadStats::forget(const std::string& bsd) {
    std::lock_guard lock(mutex_);
    stats_.erase(bsd);
}

std::map<std::string, DriveReadStat> DriveReadStats::snapshot() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace kelvane::agent
