#pragma once
// The files a diagnostic report carries, saved into its folder: the merged system profile, the
// SMART history files (those whose names the upload accepts too: letters, digits, blanks and
// "-" only), the service manager's log, the event log and the widget's data file.
// A file that cannot be read or written is left out; the report is built from what is there.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kelvane::agent {

struct ReportFileSources {
    std::filesystem::path smartLog;  // the history folder
    // The service manager's log: its name in the report, and what writes it there.
    std::string serviceManagerLogName;
    std::function<void(const std::filesystem::path& file)> saveServiceManagerLog;
    std::filesystem::path eventLog;
    std::filesystem::path widgetDataFile;  // copied only while its container folder exists
    std::string folderForLog;              // what the log's "save report files in" line names
};

// A copy of a file of ours or of the system's; a link in its place is not followed.
void copyReportFile(const std::filesystem::path& source, const std::filesystem::path& target);

// The text of a file as UTF-8: UTF-8 stays as it is (a byte-order mark dropped), anything else
// is read as Latin-1.
std::string asUtf8(std::string_view bytes);

// Writes the profile and copies the other files into `folder`, one log line for each.
void saveReportFiles(const std::string& profile, const ReportFileSources& sources,
                     const std::filesystem::path& folder);

}  // namespace kelvane::agent
