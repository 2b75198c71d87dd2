#pragma once
// Where the drive database file is: the agent's stored copy (dbPath, where downloads go) and,
// until one has been downloaded, the copy that the system's smartmontools package installs.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace kelvane::drivedb {

inline constexpr std::string_view kDatabaseFileName = "drivedb.h";

// dbPath: dbfolder (the Paths service's drive database folder for the agent's
// bundle name) plus "drivedb.h".
std::filesystem::path storedDatabasePath(const platform::Paths& paths, std::string_view bundleName);

// The smartmontools copies, in the order smartctl itself prefers them: the one its own
// updater (update-smart-drivedb) keeps current, then the one the package installs.
const std::vector<std::filesystem::path>& systemDatabaseCandidates();
// The first of them that exists; nullopt when smartmontools is not installed.
std::optional<std::filesystem::path> systemDatabasePath();

}  // namespace kelvane::drivedb
