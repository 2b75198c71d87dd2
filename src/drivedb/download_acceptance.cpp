/*
 * Turns a finished transfer into text to keep, or into nothing. statusError rejects any answer
 * outside 2xx. acceptedText then checks the MIME type, plus the file name for a database or UTF-8
 * for a history page.
 */
#include "drivedb/download_acceptance.h"

#include "drivedb/database_location.h"
#include "drivedb/drivedb_parser.h"

namespace kelvane::drivedb {

std::optional<platform::HttpError> statusError(const platform::HttpResponse& response) {
    if (response.status >= 200 && response.status < 300) return std::nullopt;
    return platform::HttpError{
        response.status, "The server answered with HTTP status " + std::to_string(response.status) + ".", ""};
}

std::optional<std::string> acceptedText(platform::HttpResponse response, DownloadKind kind) {
    if (kind == DownloadKind::Database) {
        const bool textType = response.mimeType == "text/plain" || response.mimeType == "text/x-chdr";
        // One failed check drops the whole answer, so a 2xx HTML error page or a differently named
        // file is never taken as drivedb.h.
        if (!textType || response.suggestedFilename != kDatabaseFileName) return std::nullopt;
    } else {
        if (response.mimeType != "text/html" || !isValidUtf8(response.body)) return std::nullopt;
    }
    return std::move(response.body);
}

}  // namespace kelvane::drivedb
