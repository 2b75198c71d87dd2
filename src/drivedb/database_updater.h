#pragma once
// updateDB: fetches a fresh drivedb.h from the first source that delivers one, stores it at
// dbPath and publishes it, all in the background; the agent goes on with the database it has
// until the new one is in place.
//
// One run tries the sources in order. For each, the database and (when the source has one) its
// history page are fetched at the same time, as members of the download group on the
// concurrent download queue; once both have ended, the completion step rewrites the version
// line from the history page, stores and publishes the file, and either ends the run (success)
// or goes on with the next source. Nothing blocks a worker while a transfer runs: the Http
// service calls back when it is done. A run that fails everywhere leaves the stored file and
// the published database as they were.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivedb/download_sources.h"
#include "drivedb/drive_database.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/http.h"

namespace kelvane::drivedb {

struct UpdaterSettings {
    std::vector<DownloadSource> sources = dbsources();
    std::chrono::milliseconds timeout{15000};  // per request, without progress
    // Systems older than 10.11 cannot reach the project's site (its TLS is too new for them);
    // on them sources on that host are skipped. Every other system has isOSX1011 true.
    bool isOSX1011 = true;
    std::string projectSiteHost = SourceHosts{}.projectSite;
};

class DatabaseUpdater {
  public:
    DatabaseUpdater(platform::Http& http, dispatch::Dispatcher& dispatcher,
                    std::shared_ptr<DriveDatabase> database, UpdaterSettings settings = {});
    ~DatabaseUpdater();
    DatabaseUpdater(const DatabaseUpdater&) = delete;
    DatabaseUpdater& operator=(const DatabaseUpdater&) = delete;

    // Logs "AGT SMART database download start...", starts one run and returns at once.
    void updateDB();

    // How the last run started ended: true when a source succeeded; nullopt while it runs (or
    // before the first).
    std::optional<bool> result() const;
    // Blocks until the last run started has ended, and returns its result. Not on the virtual
    // clock, which moves only while the main loop runs: there, drain the dispatcher instead.
    bool waitForRun() const;

    struct Run;

  private:
    platform::Http& http_;
    dispatch::Dispatcher& dispatcher_;
    std::shared_ptr<DriveDatabase> database_;
    UpdaterSettings settings_;
    std::shared_ptr<Run> run_;
};

// Whether an OS product version is 10.11 or later, compared numerically part by part ("" and
// versions of other systems, such as "12", count as later).
bool isOSX1011(const std::string& osProductVersion);

}  // namespace kelvane::drivedb
