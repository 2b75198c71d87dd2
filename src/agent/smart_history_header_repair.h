#pragma once
// Header repair of a history file. Attribute names come from the drive database, which may not
// be loaded yet when a drive's first row is written: its attributes are then all "Unknown".
// Once a row is written with fewer names "unknown" (ignoring case and diacritics) than the
// file's names line, lines 1 and 2 are rewritten with the current numbers and names; every
// other line, whatever its field count, stays as it was.
//
// Only the first 3072 bytes are read to decide, so the check costs the same for a file of any
// size. The rewrite goes to a file beside the history and replaces it by renaming, so a crash
// leaves the old history or the repaired one, never a truncated file.
//
// The caller holds the file's writer lock.

#include <filesystem>

#include "agent/smart_history_lines.h"

namespace kelvane::agent {

inline constexpr std::size_t kHeaderWindowBytes = 3072;

// Checks the header of `file` against `current` and rewrites it when the current names know
// more attributes; writes the event-log entries of the rewrite.
void repairHeaderIfNamesImproved(const std::filesystem::path& file, const HistoryLines& current);

// The number of fields of a names line equal to "unknown", ignoring case and diacritics.
std::size_t countUnknownNames(std::string_view namesLine);

}  // namespace kelvane::agent
