/*
 * Parses a downloaded drive database aside, refuses it by entry count, writes it atomically and
 * only then publishes it.
 */
#include "drivedb/database_replacement.h"

#include "foundation/files/atomic_replace.h"

namespace kelvane::drivedb {

std::optional<std::string> refusalReason(const DriveDBContents& candidate, std::size_t currentEntries) {
    if (!candidate.readable()) return "not a drive database: " + candidate.problemDetail;
    const std::size_t entries = candidate.drives.size();
    if (entries == 0) return std::string("it holds no drive entry");
    // The bar is half the current count, rounded up. Current 7 gives 4: 3 entries are refused, 4
    // are kept. Current 0 gives 0, so this rule refuses nothing.
    if (entries < currentEntries / 2 + currentEntries % 2)
        return "it holds " + std::to_string(entries) + " entries where the current database holds " +
               std::to_string(currentEntries);
    return std::nullopt;
}

ReplacementOutcome replaceDatabase(DriveDatabase& database, std::string_view text) {
    ReplacementOutcome outcome;
    auto candidate = std::make_shared<const DriveDBSnapshot>(parseDriveDBBytes(text));
    const std::size_t currentEntries = database.driveDatabase()->contents().drives.size();
    if (auto reason = refusalReason(candidate->contents(), currentEntries)) {
        outcome.detail = std::move(*reason);
        return outcome;
    }
    std::error_code ec;
    // Errors are ignored; a folder that cannot be made shows up as a failed write below.
    std::filesystem::create_directories(database.dbPath().parent_path(), ec);
    if (auto error = files::replaceFileContents(database.dbPath(), text)) {
        outcome.result = ReplacementOutcome::Result::WriteFailed;
        outcome.detail = error.message();
        return outcome;
    }
    // Patterns are compiled before install, so lookups after the swap do not pay for it.
    candidate->precompilePatterns();  // here, not in the first lookups after the swap
    // Installed only after the file was written, so the stored file and the published database
    // agree.
    database.install(candidate);
    outcome.result = ReplacementOutcome::Result::Replaced;
    outcome.snapshot = std::move(candidate);
    return outcome;
}

}  // namespace kelvane::drivedb
