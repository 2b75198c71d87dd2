#pragma once
// Reading a drive's history file back (see smart_history_lines.h for its layout): the columns
// its three header lines name and the rows below them. The agent's wear trend, `kelvane
// history` and the charts read the files through here.
//
// Rows that do not line up with the header (a different field count, as a header repair leaves
// them) or whose time stamp is not a local time are skipped and counted, never guessed at.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/time/local_time.h"

namespace kelvane::agent {

struct HistoryColumn {
    std::string id;         // the attribute number, "5", "173"
    std::string name;       // the attribute name
    std::string threshold;  // the threshold as the file holds it
    std::string rawFormat;  // the name of the raw value's format
};

struct HistoryHeader {
    std::vector<HistoryColumn> columns;
    // The index of the column of an attribute number, if the file has it.
    std::optional<std::size_t> columnOf(std::string_view id) const;
};

struct HistoryRow {
    timefmt::WallTime time;
    std::string stamp;                   // the time stamp as written
    std::vector<std::string> values;     // normalised values, one per column
    std::vector<std::string> rawValues;  // raw values, one per column
};

// The header from the file's first three lines; nothing when they are not a history header.
std::optional<HistoryHeader> parseHistoryHeader(std::string_view numbers, std::string_view names,
                                                std::string_view limits);

// One row under `header`; nothing when it does not line up or its stamp is no local time.
std::optional<HistoryRow> parseHistoryRow(std::string_view line, const HistoryHeader& header);

// The life remaining one row tells, by the same rule as a drive record's ("nvme": the drive
// is an NVMe drive, whose attribute 6 "percentLeft" is its life).
std::optional<std::int64_t> lifeOfRow(const HistoryHeader& header, const HistoryRow& row, bool nvme);

struct HistoryFile {
    HistoryHeader header;
    std::vector<HistoryRow> rows;
    std::size_t skippedRows = 0;
};

// Calls `onRow` with each usable row of a history file, in file order, and returns the header;
// nothing (with `error` saying why) for a file that cannot be read or has no history header.
// Memory stays one line however long the file is.
std::optional<HistoryHeader> forEachHistoryRow(
    const std::filesystem::path& file,
    const std::function<void(const HistoryHeader&, const HistoryRow&)>& onRow, std::string& error,
    std::size_t* skippedRows = nullptr);

// The whole file in memory, for a reader that shows all of it.
std::optional<HistoryFile> readHistoryFile(const std::filesystem::path& file, std::string& error);

}  // namespace kelvane::agent
