/*
 * Turns a drivedb.h copy whose version keyword is unexpanded into one the parser can date.
 * builddateFromCommitslog cuts the newest entry out of a history page and reads the revision and
 * date from it with the caller's pattern. rewriteVersionLine then splices that text, together with
 * the source URL cut by sourcePrefix, into the first matching version line.
 */
#include "drivedb/version_line.h"

#include "foundation/text/regex.h"

namespace kelvane::drivedb {

namespace {

constexpr std::string_view kAnyText = "(?s).*";

// The regex is built once, on first use, and is shared by every later call.
const text::Regex& unexpandedVersionLine() {
    static const text::Regex regex(R"(VERSION: (\d{1,2}\.\d{1,2}) \$Id\$)",
                                   text::RegexOption::CaseInsensitive);
    return regex;
}

}  // namespace

std::optional<std::string> builddateFromCommitslog(std::string_view history, std::string_view pattern) {
    // With no "(?s).*" in the pattern, find gives npos and the prefix is the whole pattern. For
    // example, "<li>(?s).*r(\d+)" gives the prefix "<li>".
    const std::string_view prefix = pattern.substr(0, pattern.find(kAnyText));
    const auto first = history.find(prefix);
    // A pattern that begins with "(?s).*" has an empty prefix, which would match at offset 0 of
    // any page, so it counts as not found.
    if (prefix.empty() || first == std::string_view::npos) return std::nullopt;
    std::string_view entry = history.substr(first);
    // The search starts past the occurrence that begins the entry, so that occurrence is not found
    // again.
    if (const auto next = entry.find(prefix, prefix.size()); next != std::string_view::npos)
        entry = entry.substr(0, next);

    // A capture group that does not take part in the match leaves its "-" in place, so the result
    // always has two words.
    std::string build = "-", date = "-";
    const text::Regex regex(pattern, text::RegexOption::CaseInsensitive);
    if (const auto match = regex.firstMatch(entry)) {
        if (auto group = match->group(1)) build = *group;
        if (auto group = match->group(2)) date = *group;
    }
    return build + " " + date;
}

std::string sourcePrefix(std::string_view databaseUrl) {
    constexpr std::string_view kProject = "smartmontools";
    const auto at = databaseUrl.find(kProject);
    return std::string(at == std::string_view::npos ? databaseUrl
                                                    : databaseUrl.substr(0, at + kProject.size()));
}

std::string rewriteVersionLine(std::string_view databaseText, std::string_view databaseUrl,
                               std::string_view buildDate) {
    const auto match = unexpandedVersionLine().firstMatch(databaseText);
    // When nothing matches, the text is returned as a copy, so callers always get an owned string.
    if (!match) return std::string(databaseText);
    std::string line = "VERSION: " + match->group(1).value_or("") + " $Id: drivedb.h " +
                       std::string(buildDate) + " '" + sourcePrefix(databaseUrl) + "' $";
    // The offsets of the match cut the text so that everything before and after the line is kept
    // as it was.
    std::string out(databaseText.substr(0, match->begin));
    out += line;
    out += databaseText.substr(match->end);
    return out;
}

}  // namespace kelvane::drivedb
