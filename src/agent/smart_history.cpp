#include "agent/smart_history.h"

#include <optional>
#include <system_error>

#include "agent/smart_history_file_name.h"
#include "agent/smart_history_header_repair.h"
#include "eventlog/ts_log.h"
#include "foundation/files/abandoned_files.h"
#include "foundation/files/append_file.h"
#include "foundation/time/local_time.h"

namespace kelvane::agent {

namespace {

void logFailure(std::string_view what, const std::filesystem::path& file, const std::error_code& error) {
    tsLog::entry("AGT log_SMARTdata " + std::string(what) + ": " + file.string() + " (" + error.message() +
                 ")");
}

}  // namespace

SmartHistory::SmartHistory(std::filesystem::path folder, WallClock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {
    removeLeftoverRepairs();
}

// A header repair writes the new file beside the history as ".SMARTdata_….tmp" and renames it
// over the old one; a process killed in between leaves that file behind, with the old history
// still whole under its name. Nothing else writes these names, and a repair still in progress
// (another process of the user's) keeps its file.
void SmartHistory::removeLeftoverRepairs() {
    const auto isRepair = [](std::string_view name) {
        return name.starts_with(".SMARTdata_") && name.ends_with(".tmp");
    };
    for (const auto& name : files::removeAbandoned(folder_, isRepair))
        tsLog::entry("AGT log_SMARTdata removed the rest of an interrupted header repair: " + name);
}

std::filesystem::path SmartHistory::fileFor(const Dictionary& record) {
    return fileFor(DriveRecord::from(record));
}

std::filesystem::path SmartHistory::fileFor(const DriveRecord& drive) {
    const std::string model = textOf(drive.model);
    const std::string serial = textOf(drive.serial);
    const std::string plain = historyFileName(model, serial);
    std::string owner = textOf(drive.uuid);
    if (owner.empty()) owner = textOf(drive.bsd);
    if (owner.empty()) return folder_ / plain;

    std::lock_guard guard(locksGuard_);
    const auto [kept, first] = plainNameOwners_.try_emplace(plain, owner);
    if (first || kept->second == owner) return folder_ / plain;
    const std::string own = historyFileName(model, serial, owner);
    if (plainNameOwners_.try_emplace(own, owner).second)
        tsLog::entry("AGT log_SMARTdata " + plain +
                     " belongs to another drive with the same model and serial; " + "this drive (" + owner +
                     ") keeps its history in " + own);
    return folder_ / own;
}

std::mutex& SmartHistory::writerLock(const std::string& fileName) {
    std::lock_guard guard(locksGuard_);
    auto& lock = writerLocks_[fileName];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

void SmartHistory::log_SMARTdata(const Dictionary& record) {
    if (record.empty()) return;
    const DriveRecord drive = DriveRecord::from(record);
    // A record without a stamp of its own is written at the time it arrives.
    const std::string stamp = drive.timestamp ? *drive.timestamp : timefmt::recordStamp(clock_());
    const HistoryLines lines = buildHistoryLines(drive.attributes ? &*drive.attributes : nullptr, stamp);
    const std::filesystem::path file = fileFor(drive);
    std::lock_guard writer(writerLock(file.filename().string()));
    if (appendRow(file, lines)) repairHeaderIfNamesImproved(file, lines);
}

bool SmartHistory::appendRow(const std::filesystem::path& file, const HistoryLines& lines) {
    std::error_code error;
    auto out = files::AppendFile::open(file, error);
    if (!out.isOpen() && error == std::errc::no_such_file_or_directory) {
        // The folder was removed while the agent runs; the history goes on in a new one.
        std::filesystem::create_directories(folder_, error);
        out = files::AppendFile::open(file, error);
    }
    if (!out.isOpen()) {
        logFailure("cannot open file", file, error);
        return false;
    }
    const auto size = out.size(error);
    if (!size) {
        logFailure("cannot read size of file", file, error);
        return false;
    }
    std::string bytes;
    if (*size == 0) {
        tsLog::entry("AGT write header new log file: " + file.string());
        bytes = lines.header();
    } else if (const auto last = out.lastByte(); last && *last != '\n') {
        // The file ends in the rest of an interrupted write (by a crash or another program);
        // the row starts a line of its own rather than extending that one.
        bytes = "\n";
    }
    bytes += lines.row();
    if (const auto failed = out.append(bytes)) {
        logFailure("cannot write file", file, failed);
        return false;
    }
    return true;
}

}  // namespace kelvane::agent
