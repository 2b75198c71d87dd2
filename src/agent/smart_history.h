#pragma once
// The per-drive SMART history: one CSV file per drive in the history folder, named after the
// drive's model and serial number, growing by one row each time the drive is read (see
// smart_history_lines.h for the layout and smart_history_file_name.h for the name).
//
// The drive queue (the log timer) and the main thread (a drive arriving) may write the same
// file at once; appends and header repairs of one file are serialised by a lock per file name.
// A row goes to the file in one write and is taken back if it cannot be written whole; the
// header repair replaces the file by renaming. Either way a reader or a crash never sees half
// a row or a truncated history.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/drive_record.h"
#include "agent/smart_history_lines.h"
#include "foundation/value.h"

namespace kelvane::agent {

class SmartHistory {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // `folder` is the agent's history folder; `clock` gives the wall time (the dispatcher's, so
    // virtual in simulated runs) for a record that carries no "timestamp". What an interrupted
    // header repair left in the folder is removed.
    SmartHistory(std::filesystem::path folder, WallClock clock);

    // Appends one row for the drive record ("Drive Model", "Drive SN", "vsaDict", "timestamp"),
    // starting the file with its three header lines when it is new or empty, then repairs the
    // header when the names have improved. An empty record does nothing. Failures are written
    // to the event log; the next call tries again.
    void log_SMARTdata(const Dictionary& record);

    // The history file of a drive record. One file per physical drive: the first drive seen
    // with a model and serial number keeps the plain name; another drive that reports the same
    // pair (told apart by its "uuid", else its "Drive BSD") gets a name of its own, stable
    // across runs, and the event log says so once. A record without either key is taken for
    // the first drive.
    std::filesystem::path fileFor(const Dictionary& record);
    std::filesystem::path fileFor(const DriveRecord& drive);

  private:
    void removeLeftoverRepairs();
    std::mutex& writerLock(const std::string& fileName);
    bool appendRow(const std::filesystem::path& file, const HistoryLines& lines);

    std::filesystem::path folder_;
    WallClock clock_;
    std::mutex locksGuard_;  // guards the two maps
    // One lock per file name, created on first use and kept (one per drive ever seen).
    std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> writerLocks_;
    // Plain file name -> the physical drive that keeps it in this run.
    std::map<std::string, std::string, std::less<>> plainNameOwners_;
};

}  // namespace kelvane::agent
