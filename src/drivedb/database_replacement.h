#pragma once
// Putting a downloaded drivedb.h in place of the stored one: parsed aside first, refused when it
// would make the drive database worse, then written atomically to dbPath and published whole.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "drivedb/drive_database.h"

namespace kelvane::drivedb {

// Why a downloaded database is refused; nullopt when it may replace one with `currentEntries`
// entries. A text the parser rejects, one without any entry, and one with fewer than half the
// entries of the current database are refused: drivedb.h only grows from one revision to the
// next (by a few entries a month), so losing half of it means a cut-off, hijacked or wrong
// file, and storing it would take the names and raw formats of most drives away. The current
// database being empty (nothing stored, or an unreadable file) refuses nothing but those.
std::optional<std::string> refusalReason(const DriveDBContents& candidate, std::size_t currentEntries);

struct ReplacementOutcome {
    enum class Result { Replaced, Refused, WriteFailed };
    Result result = Result::Refused;
    std::string detail;                               // why it was refused or not written
    std::shared_ptr<const DriveDBSnapshot> snapshot;  // the new database, when Replaced
};

// Parses `text`, checks it against the database's current contents, writes it to dbPath
// atomically (a crash leaves the old file or the new one, whole) and publishes it. Refused or
// unwritten, the stored file and the published database stay as they were.
ReplacementOutcome replaceDatabase(DriveDatabase& database, std::string_view text);

}  // namespace kelvane::drivedb
