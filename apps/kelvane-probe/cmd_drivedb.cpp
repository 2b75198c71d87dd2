// kelvane-probe drivedb MODEL [FIRMWARE] [--db FILE] [--root DIR]: looks a drive model (and
// firmware) up in the drive database the way the agent does and prints
//
//   {"database": FILE, "version": ..., "build": ..., "date": ..., "datebuild": ...,
//    "entry": {the eight entry keys, "warning" as plain text} or null}
//
// A version key the database's version line does not give is null.
//
// Which database: --db FILE; otherwise the agent's stored database under the sandbox root
// given by --root (the agent's dbPath, "/Users/Shared/Tessaro/Kelvane/driveDatabase/drivedb.h"
// under DIR) when one is stored there; otherwise the system's smartmontools copy.
//
// Exit status: 0 the lookup ran (whether or not an entry matched: no match is an answer, shown
// as a null entry, and the agent then shows the family "-"); 2 bad usage, or no usable drive
// database (missing, unreadable, binary, not a drivedb.h, or without a single entry).

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "commands.h"
#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "platform/sim/sim_system.h"

namespace kelvane::probe {

namespace {

constexpr const char* kUsage = "usage: kelvane-probe drivedb MODEL [FIRMWARE] [--db FILE] [--root DIR]";

Value optionalText(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

struct DrivedbArgs {
    std::vector<std::string> positional;  // MODEL [FIRMWARE]
    std::optional<std::string> dbFile;
    std::optional<std::string> root;
};

// The command's words, or the usage error's exit status.
std::variant<DrivedbArgs, int> parseDrivedbArgs(const Args& args) {
    DrivedbArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !arg.starts_with("--")) {
            parsed.positional.push_back(arg);  // a model may be "-" or begin with one
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--db" || arg == "--root") {
            if (i + 1 >= args.size()) return usageError(kUsage, "'" + arg + "' needs a value");
            (arg == "--db" ? parsed.dbFile : parsed.root) = args[++i];
        } else {
            return usageError(kUsage, "unknown option '" + arg + "'");
        }
    }
    if (parsed.positional.empty()) return usageError(kUsage, "which drive model?");
    if (parsed.positional.size() > 2)
        return usageError(kUsage, "too many arguments: MODEL and at most one FIRMWARE");
    return parsed;
}

// The database to read: the one given, else the agent's stored one under the root, else the
// system's; nullopt after saying there is none.
std::optional<std::filesystem::path> chooseDatabase(const DrivedbArgs& args) {
    if (args.dbFile) return std::filesystem::path(*args.dbFile);
    if (args.root) {
        std::error_code ec;
        auto stored = drivedb::storedDatabasePath(platform::sim::SimPaths(*args.root), kAgentBundleName);
        if (std::filesystem::exists(stored, ec)) return stored;
    }
    if (auto system = drivedb::systemDatabasePath()) return *system;
    std::fprintf(stderr,
                 "kelvane-probe: no drive database: none stored%s and no smartmontools copy (%s); "
                 "give one with --db FILE\n",
                 args.root ? (" under " + *args.root).c_str() : "",
                 drivedb::systemDatabaseCandidates().back().c_str());
    return std::nullopt;
}

// Whether the database was read and holds entries; false after saying why not.
bool usableDatabase(drivedb::DriveDatabase& db, const std::filesystem::path& database) {
    if (!db.unpackDriveDBFile()) {
        std::fprintf(stderr, "kelvane-probe: %s is not a usable drive database: %s\n", database.c_str(),
                     db.driveDatabase()->contents().problemDetail.c_str());
        return false;
    }
    if (db.driveDatabase()->contents().drives.empty()) {
        std::fprintf(stderr, "kelvane-probe: %s is not a usable drive database: it holds no drive entries\n",
                     database.c_str());
        return false;
    }
    return true;
}

}  // namespace

int drivedbCommand(const Args& args) {
    const auto parsedArgs = parseDrivedbArgs(args);
    if (const int* status = std::get_if<int>(&parsedArgs)) return *status;
    const auto& parsed = std::get<DrivedbArgs>(parsedArgs);
    const auto database = chooseDatabase(parsed);
    if (!database) return 2;
    drivedb::DriveDatabase db(*database);
    if (!usableDatabase(db, *database)) return 2;
    const auto snapshot = db.driveDatabase();
    const auto& contents = snapshot->contents();

    const std::optional<std::string_view> model = parsed.positional[0];
    const std::optional<std::string_view> firmware =
        parsed.positional.size() > 1 ? std::optional<std::string_view>(parsed.positional[1]) : std::nullopt;
    const drivedb::DriveEntry* entry = snapshot->lookup(model, firmware);

    Dictionary out{
        {"database", Value(database->string())},
        {drivedb::key::kVersion, optionalText(contents.version)},
        {drivedb::key::kBuild, optionalText(contents.build)},
        {drivedb::key::kDate, optionalText(contents.date)},
        {drivedb::key::kDateBuild, Value(contents.datebuild)},
        {"entry", entry ? Value(entry->toDictionary()) : Value()},
    };
    std::printf("%s\n", toJsonText(Value(std::move(out))).c_str());
    return 0;
}

}  // namespace kelvane::probe
