#pragma once
// Sources that serve drivedb.h from a version-control front end deliver it with an unexpanded
// version keyword ("VERSION: 7.5 $Id$"). The revision and date of the file's newest commit are
// read from its history page and written into that line, in the form the parser reads.

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::drivedb {

// builddateFromCommitslog:regex: "REVISION DATE" from the newest entry of a history page ("-"
// for a part the pattern does not find); nullopt when the page lacks the pattern's literal
// prefix (the pattern up to its first "(?s).*"). The newest entry runs from the first
// occurrence of that prefix to the next one, or to the end of the page when there is no next.
std::optional<std::string> builddateFromCommitslog(std::string_view history, std::string_view pattern);

// What stands for the build date when the history page lacked the prefix: the same as a page
// on which the pattern found nothing, so both cases read alike and the parser finds no version.
inline constexpr std::string_view kUnknownBuildDate = "- -";

// The URL up to and including its first "smartmontools"; the whole URL when it has none.
std::string sourcePrefix(std::string_view databaseUrl);

// The database text with its first unexpanded version line replaced by
// "VERSION: <version> $Id: drivedb.h <buildDate> '<prefix>' $"; unchanged when it has none.
std::string rewriteVersionLine(std::string_view databaseText, std::string_view databaseUrl,
                               std::string_view buildDate);

}  // namespace kelvane::drivedb
