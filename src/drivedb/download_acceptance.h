#pragma once
// Which answers of a source are taken. A database must come as plain text (or C header text)
// under the name "drivedb.h", so an error page, a login page or another file is never stored;
// a history page must be HTML.

#include <optional>
#include <string>

#include "platform/http.h"

namespace kelvane::drivedb {

enum class DownloadKind { Database, History };

// The failure of a transfer that did answer, but with an HTTP status other than success (a 404
// page is no history page, even though it is HTML); nullopt for a 2xx answer.
std::optional<platform::HttpError> statusError(const platform::HttpResponse& response);

// The answer's text when its MIME type (and, for the database, its suggested file name) is the
// one expected, and, for a history page, it is UTF-8 (the database's text is checked by the
// parser); nullopt otherwise.
std::optional<std::string> acceptedText(platform::HttpResponse response, DownloadKind kind);

}  // namespace kelvane::drivedb
