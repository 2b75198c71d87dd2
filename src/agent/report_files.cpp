/*
 * Gathers a report's files into one folder. saveReportFiles writes the profile, rewrites each
 * accepted history file as UTF-8, lets a callback write the service manager's log, then flushes
 * and copies the event log and the widget data file. Failures go to ignored error codes or
 * unchecked streams, so a missing file is simply absent from the folder.
 */
#include "agent/report_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "agent/upload_request.h"
#include "drivedb/drivedb_parser.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// symlink_status does not follow links, so a link, or a path that cannot be read, is never
// regular.
bool isRegularFile(const fs::path& file) {
    std::error_code error;
    return fs::symlink_status(file, error).type() == fs::file_type::regular;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> reportedHistoryFiles(const fs::path& smartLog) {
    std::vector<std::string> names;
    std::error_code error;
    // Iteration stops at the first error; a missing history folder yields no names.
    for (fs::directory_iterator it(smartLog, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (upload::isHistoryFileName(name) && isRegularFile(it->path())) names.push_back(std::move(name));
    }
    // Sorted, so the files are written and logged in name order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void copyReportFile(const fs::path& source, const fs::path& target) {
    if (!isRegularFile(source)) return;
    std::error_code ignored;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ignored);
}

std::string asUtf8(std::string_view bytes) {
    if (drivedb::isValidUtf8(bytes)) {
        // The byte-order mark is dropped only from text that is already valid UTF-8.
        if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
        return std::string(bytes);
    }
    std::string out;
    // Each byte becomes at most two bytes.
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 to UTF-8: byte 0xE9 becomes 0xC3 0xA9, and bytes below 0x80 are copied
            // unchanged.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void saveReportFiles(const std::string& profile, const ReportFileSources& sources, const fs::path& folder) {
    tsLog::entry("AGT save report files in " + sources.folderForLog);
    writeBytes(folder / "system_profile.spx", profile);
    tsLog::entry("AGT   system_profile.spx");
    for (const auto& name : reportedHistoryFiles(sources.smartLog)) {
        writeBytes(folder / name, asUtf8(readBytes(sources.smartLog / name)));
        tsLog::entry("AGT   " + name);
    }
    // The log line that follows is written even when no callback is set.
    if (sources.saveServiceManagerLog) sources.saveServiceManagerLog(folder / sources.serviceManagerLogName);
    tsLog::entry("AGT   " + sources.serviceManagerLogName);
    tsLog::flush();  // the copy holds every line written so far
    copyReportFile(sources.eventLog, folder / "kelvane.log");
    tsLog::entry("AGT   kelvane.log");
    std::error_code error;
    // The error_code overload returns false on error, so a missing container folder skips the
    // widget file quietly.
    if (fs::is_directory(sources.widgetDataFile.parent_path(), error)) {
        copyReportFile(sources.widgetDataFile, folder / "widget_data.json");
        tsLog::entry("AGT   widget_data.json");
    }
}

}  // namespace kelvane::agent
