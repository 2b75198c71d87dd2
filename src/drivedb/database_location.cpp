/*
 * Resolves the drive database paths: the stored copy in the Paths service's folder for a bundle
 * name, and the first smartmontools copy present as a regular file.
 */
#include "drivedb/database_location.h"

#include <system_error>

namespace kelvane::drivedb {

std::filesystem::path storedDatabasePath(const platform::Paths& paths, std::string_view bundleName) {
    return paths.driveDatabaseDirectory(bundleName) / std::string(kDatabaseFileName);
}

const std::vector<std::filesystem::path>& systemDatabaseCandidates() {
    static const std::vector<std::filesystem::path> candidates{
        "/var/lib/smartmontools/drivedb/drivedb.h",
        "/usr/share/smartmontools/drivedb.h",
    };
    return candidates;
}

std::optional<std::filesystem::path> systemDatabasePath() {
    for (const auto& candidate : systemDatabaseCandidates()) {
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path count as absent instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace kelvane::drivedb
