#include "agent/smart_history.h"

#include <optional>
#include <system_error>

#include "agent/smart_history_file_name.h"
#include "agent/smart_history_header_repair.h"
#include "eventlog/ts_log.h"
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
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

std::filesystem::path SmartHistory::fileFor(const Dictionary& record) const {
    return folder_ / historyFileName(stringAt(record, "Drive Model"), stringAt(record, "Drive SN"));
}

std::mutex& SmartHistory::writerLock(const std::string& fileName) {
    std::lock_guard guard(locksGuard_);
    auto& lock = writerLocks_[fileName];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

std::string SmartHistory::stampOf(const Dictionary& record) const {
    if (const Value* stamp = find(record, "timestamp"); stamp && stamp->string()) return *stamp->string();
    return timefmt::recordStamp(clock_());
}

void SmartHistory::log_SMARTdata(const Dictionary& record) {
    if (record.empty()) return;
    const HistoryLines lines = buildHistoryLines(find(record, "vsaDict"), stampOf(record));
    const std::filesystem::path file = fileFor(record);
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
