// kelvane-probe update-db [--sources FILE.json] [--cacert FILE] [--db-folder DIR] [--timeout SECONDS]:
// one update run of the drive database, as the agent makes at every start, printing its event-log
// lines to standard error as they happen and then
//
//   {"database": PATH, "updated": true|false, "entries": N, "version": ..., "build": ...,
//    "date": ..., "datebuild": ...}
//
// describing the database in use afterwards (the new one, or the one kept).
//
// --sources: a JSON array of {"database", "commits", "regex"} objects tried in order instead of
// the four real sources. --cacert: trust these certificates instead of the system's store (every
// connection is verified either way). --db-folder: where drivedb.h is stored; by default the
// agent's own folder on this computer. --timeout: seconds without progress before a request is
// abandoned (15 by default).
//
// Exit status: 0 a source delivered a database and it was stored; 1 every source failed (the
// stored database is unchanged); 2 bad usage or an unreadable sources file.

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "drivedb/database_location.h"
#include "drivedb/database_updater.h"
#include "eventlog/ts_log.h"
#include "foundation/value_json.h"
#include "platform/curl/curl_http.h"
#include "platform/linux/linux_paths.h"
#include "printing_log.h"

namespace kelvane::probe {

namespace {

constexpr const char* kUsage =
    "usage: kelvane-probe update-db [--sources FILE.json] [--cacert FILE] [--db-folder DIR] [--timeout "
    "SECONDS]";

std::optional<std::vector<drivedb::DownloadSource>> readSources(const std::string& file, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot read " + file;
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) {
        why = file + ": a JSON array of {\"database\", \"commits\", \"regex\"} objects is needed";
        return std::nullopt;
    }
    std::vector<drivedb::DownloadSource> sources;
    for (const auto& item : json) {
        if (!item.is_object() || !item.contains("database") || !item["database"].is_string()) {
            why = file + ": every source needs a \"database\" URL";
            return std::nullopt;
        }
        const auto text = [&](const char* key) {
            return item.contains(key) && item[key].is_string() ? item[key].get<std::string>() : std::string();
        };
        sources.push_back({text("database"), text("commits"), text("regex")});
    }
    return sources;
}

Value optionalText(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

struct UpdateDbArgs {
    std::optional<std::string> sourcesFile, caFile, folder, timeout;
};

// The command's options, or the usage error's exit status.
std::variant<UpdateDbArgs, int> parseUpdateDbArgs(const Args& args) {
    UpdateDbArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string>* target = arg == "--sources"     ? &parsed.sourcesFile
                                             : arg == "--cacert"    ? &parsed.caFile
                                             : arg == "--db-folder" ? &parsed.folder
                                             : arg == "--timeout"   ? &parsed.timeout
                                                                    : nullptr;
        if (!target) return usageError(kUsage, "unknown argument '" + arg + "'");
        if (i + 1 >= args.size()) return usageError(kUsage, "'" + arg + "' needs a value");
        *target = args[++i];
    }
    return parsed;
}

std::optional<std::chrono::milliseconds> parseTimeout(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end || !(seconds > 0) || seconds > 3600) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// The updater's settings from the options, or the usage error's exit status.
std::variant<drivedb::UpdaterSettings, int> updaterSettings(const UpdateDbArgs& args) {
    drivedb::UpdaterSettings settings;
    if (args.sourcesFile) {
        std::string why;
        auto sources = readSources(*args.sourcesFile, why);
        if (!sources) return usageError(kUsage, why);
        settings.sources = std::move(*sources);
    }
    if (args.timeout) {
        const auto timeout = parseTimeout(*args.timeout);
        if (!timeout) return usageError(kUsage, "--timeout needs a number of seconds between 0 and 3600");
        settings.timeout = *timeout;
    }
    return settings;
}

}  // namespace

int updateDbCommand(const Args& args) {
    const auto parsedArgs = parseUpdateDbArgs(args);
    if (const int* status = std::get_if<int>(&parsedArgs)) return *status;
    const auto& options = std::get<UpdateDbArgs>(parsedArgs);
    auto parsedSettings = updaterSettings(options);
    if (const int* status = std::get_if<int>(&parsedSettings)) return *status;
    auto settings = std::move(std::get<drivedb::UpdaterSettings>(parsedSettings));
    const std::filesystem::path dbFolder =
        options.folder
            ? std::filesystem::path(*options.folder)
            : platform::linux_::LinuxPaths::forCurrentUser().driveDatabaseDirectory(kAgentBundleName);

    tsLog::install(std::make_shared<PrintingSink>());
    dispatch::Dispatcher dispatcher;
    platform::curl::CurlHttp http(options.caFile ? std::filesystem::path(*options.caFile)
                                                 : std::filesystem::path());
    auto database = std::make_shared<drivedb::DriveDatabase>(
        dbFolder / std::string(drivedb::kDatabaseFileName), drivedb::systemDatabasePath().value_or(""));
    drivedb::DatabaseUpdater updater(http, dispatcher, database, std::move(settings));
    updater.updateDB();
    const bool updated = updater.waitForRun();
    dispatcher.shutdown();
    tsLog::install(nullptr);

    const auto snapshot = database->driveDatabase();
    const auto& contents = snapshot->contents();
    Dictionary out{
        {"database", Value(database->dbPath().string())},
        {"updated", Value(updated)},
        {"entries", Value(static_cast<std::uint64_t>(contents.drives.size()))},
        {drivedb::key::kVersion, optionalText(contents.version)},
        {drivedb::key::kBuild, optionalText(contents.build)},
        {drivedb::key::kDate, optionalText(contents.date)},
        {drivedb::key::kDateBuild, Value(contents.datebuild)},
    };
    std::printf("%s\n", toJsonText(Value(std::move(out))).c_str());
    return updated ? 0 : 1;
}

}  // namespace kelvane::probe
