#pragma once
// The files a diagnostic report carries, saved into its folder: the merged system profile, the
// SMART history files (those whose names the upload accepts too: letters, digits, blanks and
// "-" only), the service manager's log, the event log and the widget's data file.
// A file that cannot be read or written is left out; the report is built from what is there.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::agent {

struct ReportFileSources {
    std::filesystem::path smartLog;  // the history folder
    std::filesystem::path serviceManagerLog;
    std::filesystem::path eventLog;
    std::filesystem::path widgetDataFile;  // copied only while its container folder exists
};

// The text of a file as UTF-8: UTF-8 stays as it is (a byte-order mark dropped), anything else
// is read as Latin-1.
std::string asUtf8(std::string_view bytes);

// Writes the profile and copies the other files into `folder`, one log line for each.
void saveReportFiles(const std::string& profile, const ReportFileSources& sources,
                     const std::filesystem::path& folder);

}  // namespace kelvane::agent
