#pragma once
// Every fixed place the system keeps files. The simulated computer puts the original layout
// under a sandbox root; Linux uses the XDG base directories.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::platform {

class Paths {
  public:
    virtual ~Paths() = default;
    virtual std::filesystem::path eventLogDirectory() const = 0;
    virtual std::filesystem::path eventLogFile() const = 0;
    // Folder of the per-drive SMART history files for the agent with this bundle name.
    virtual std::filesystem::path smartHistoryDirectory(std::string_view bundleName) const = 0;
    // Folder of the stored drive database for the agent with this bundle name.
    virtual std::filesystem::path driveDatabaseDirectory(std::string_view bundleName) const = 0;
    // The widget's data file in the shared container.
    virtual std::filesystem::path widgetDataFile() const = 0;
    virtual std::filesystem::path reportFolder() const = 0;
    virtual std::filesystem::path reportArchive() const = 0;
    // How the event log's report lines name the report's folder and the folder that holds its
    // archive: the folders themselves, unless a world says otherwise.
    virtual std::string reportFolderForLog() const { return reportFolder().string(); }
    virtual std::string archiveFolderForLog() const { return reportArchive().parent_path().string(); }
    // The service manager's own log file, which a diagnostic report carries along ("" when the
    // system keeps none as a file).
    virtual std::filesystem::path serviceManagerLogFile() const = 0;
    // The system's log file, where the I/O error scan looks.
    virtual std::filesystem::path systemLogFile() const = 0;
};

}  // namespace kelvane::platform
