/*
 * updateDB builds a Run and starts it on a concurrent queue. The Run tries the sources in order,
 * fetching each source's database text and, when it lists a commits page, its history, both within
 * one dispatch group. Once both fetches have left the group, completionStep puts the history's
 * build date into the version line, and store hands the text to replaceDatabase. A failed fetch, a
 * missing history, or a refused or unwritten text moves on to the next source. Success, or running
 * out of sources, calls finish, which sets the outcome under the mutex and wakes waitForRun.
 */
#include "drivedb/database_updater.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "drivedb/database_replacement.h"
#include "drivedb/download_acceptance.h"
#include "drivedb/version_line.h"
#include "eventlog/ts_log.h"
#include "foundation/files/atomic_replace.h"
#include "foundation/text/compare.h"

namespace kelvane::drivedb {

namespace {

std::string sourceText(std::size_t index, const std::string& databaseUrl) {
    return "  source(" + std::to_string(index) + "): " + databaseUrl;
}

}  // namespace

// An empty version counts as 10.11 or later. The comparison is numeric, so "10.9" is below "10.11"
// and "10.12" is not.
bool isOSX1011(const std::string& osProductVersion) {
    if (osProductVersion.empty()) return true;
    return text::compare(osProductVersion, "10.11", {.caseInsensitive = true, .numeric = true}) !=
           std::weak_ordering::less;
}

// One update run. Shared by the tasks and transfer callbacks of the run, so it lives as long as
// any of them, whatever becomes of the updater.
struct DatabaseUpdater::Run : std::enable_shared_from_this<Run> {
    Run(platform::Http& transport, dispatch::Dispatcher& dispatcher, std::shared_ptr<DriveDatabase> current,
        UpdaterSettings runSettings)
        : http(transport),
          database(std::move(current)),
          settings(std::move(runSettings)),
          dl_q(dispatcher.concurrentQueue()),
          dl_grp(dispatcher) {}

    // Leftovers of an interrupted replacement next to dbPath are removed and logged before the
    // first download.
    void start() {
        // dbfolder; an existing folder is no error, and a folder that cannot be made shows as a
        // failed write.
        std::error_code ignored;
        std::filesystem::create_directories(database->dbPath().parent_path(), ignored);
        for (const auto& name : files::removeAbandonedReplacements(database->dbPath()))
            tsLog::entry("AGT SMART database removed the rest of an interrupted download: " + name);
        trySource(0);
    }

    void trySource(std::size_t index) {
        if (index == settings.sources.size()) {
            tsLog::entry("AGT SMART database download failed");
            return finish(false);
        }
        const DownloadSource& source = settings.sources[index];
        // On a system below 10.11, sources whose database URL contains the project site host are
        // skipped without a download.
        if (!settings.isOSX1011 && source.database.find(settings.projectSiteHost) != std::string::npos)
            return trySource(index + 1);
        {
            // Cleared so a text left from the previous source cannot be taken for this one's.
            std::lock_guard lock(mutex);
            databaseText.reset();
            historyText.reset();
        }
        download(index, source.database, DownloadKind::Database);
        if (!source.commits.empty()) download(index, source.commits, DownloadKind::History);
        // Registered after both downloads have entered the group, so completionStep runs only once
        // both callbacks have left.
        dl_grp.notify(dl_q, [self = shared_from_this(), index] { self->completionStep(index); });
    }

    void download(std::size_t index, const std::string& url, DownloadKind kind) {
        // Entered before the fetch starts, so the group cannot fall empty before this callback's
        // leave.
        dl_grp.enter();
        platform::HttpRequest request{url, settings.timeout};
        http.fetch(std::move(request),
                   [self = shared_from_this(), index, kind](platform::HttpResponse response) {
                       self->received(index, kind, std::move(response));
                       // Left only after received has stored the text, so completionStep finds it.
                       self->dl_grp.leave();
                   });
    }

    void received(std::size_t index, DownloadKind kind, platform::HttpResponse response) {
        auto error = response.error;
        if (!error) error = statusError(response);
        if (error) return logDownloadError(index, kind, *error);
        // A refused answer leaves the slot empty, so the source fails at completionStep without a
        // log line of its own.
        auto text = acceptedText(std::move(response), kind);  // a refused answer is not logged
        std::lock_guard lock(mutex);
        (kind == DownloadKind::Database ? databaseText : historyText) = std::move(text);
    }

    void logDownloadError(std::size_t index, DownloadKind kind, const platform::HttpError& error) {
        const std::string& databaseUrl = settings.sources[index].database;
        const std::string code = "(" + std::to_string(error.code) + ") ";
        if (kind == DownloadKind::Database) {
            tsLog::entry("AGT download SMART database error" + code + error.description +
                         sourceText(index, databaseUrl));
        } else {
            tsLog::entry("AGT download SMART database commits error" + code + error.description + " " +
                         error.recoverySuggestion + sourceText(index, databaseUrl));
        }
    }

    void completionStep(std::size_t index) {
        const DownloadSource& source = settings.sources[index];
        std::optional<std::string> text, history;
        {
            std::lock_guard lock(mutex);
            text = std::move(databaseText);
            history = std::move(historyText);
        }
        // A source with a commits URL needs its history. Without a build date in it, the version
        // line gets kUnknownBuildDate.
        if (text && !source.commits.empty()) {
            if (history) {
                const auto buildDate = builddateFromCommitslog(*history, source.regex);
                *text = rewriteVersionLine(*text, source.database,
                                           buildDate.value_or(std::string(kUnknownBuildDate)));
            } else {
                text.reset();  // without the history page the source counts as failed
            }
        }
        // store returns true only after Replaced, which has already called finish; anything else
        // moves on to the next source.
        if (text && store(index, *text)) return;
        trySource(index + 1);
    }

    bool store(std::size_t index, const std::string& text) {
        const std::string& url = settings.sources[index].database;
        auto replacement = replaceDatabase(*database, text);
        switch (replacement.result) {
            case ReplacementOutcome::Result::Replaced:
                tsLog::entry("AGT SMART database download complete version " +
                             replacement.snapshot->contents().datebuild + "  from source(" +
                             std::to_string(index) + "): " + url);
                finish(true);
                return true;
            case ReplacementOutcome::Result::Refused:
                tsLog::entry("AGT SMART database download refused, " + replacement.detail +
                             sourceText(index, url));
                return false;
            case ReplacementOutcome::Result::WriteFailed:
                tsLog::entry("AGT SMART database download not saved to " + database->dbPath().string() +
                             ": " + replacement.detail + sourceText(index, url));
                return false;
        }
        return false;
    }

    void finish(bool succeeded) {
        std::lock_guard lock(mutex);
        // Set once per run: either on success or when the sources run out.
        outcome = succeeded;
        ended.notify_all();
    }

    platform::Http& http;
    std::shared_ptr<DriveDatabase> database;
    const UpdaterSettings settings;
    dispatch::QueuePtr dl_q;
    dispatch::Group dl_grp;

    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    std::optional<bool> outcome;
    std::optional<std::string> databaseText, historyText;  // of the source being tried
};

DatabaseUpdater::DatabaseUpdater(platform::Http& http, dispatch::Dispatcher& dispatcher,
                                 std::shared_ptr<DriveDatabase> database, UpdaterSettings settings)
    : http_(http), dispatcher_(dispatcher), database_(std::move(database)), settings_(std::move(settings)) {}

DatabaseUpdater::~DatabaseUpdater() = default;

void DatabaseUpdater::updateDB() {
    tsLog::entry("AGT SMART database download start...");
    // Each call starts a new Run and points run_ at it. An earlier run keeps living through its
    // own callbacks, but result and waitForRun now report only the new one.
    run_ = std::make_shared<Run>(http_, dispatcher_, database_, settings_);
    dispatcher_.concurrentQueue()->async([run = run_] { run->start(); });
}

// nullopt before any updateDB, and while the current run has not finished.
std::optional<bool> DatabaseUpdater::result() const {
    if (!run_) return std::nullopt;
    std::lock_guard lock(run_->mutex);
    return run_->outcome;
}

// Blocks until finish has set the outcome; false at once when no run was ever started.
bool DatabaseUpdater::waitForRun() const {
    if (!run_) return false;
    std::unique_lock lock(run_->mutex);
    run_->ended.wait(lock, [&] { return run_->outcome.has_value(); });
    return *run_->outcome;
}

}  // namespace kelvane::drivedb
