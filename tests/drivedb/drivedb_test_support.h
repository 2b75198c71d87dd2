#pragma once
// Shared by the drive database tests: fixture files and the system's real drivedb.h.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "drivedb/database_location.h"

namespace kelvane::drivedb::testing {

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KELVANE_SOURCE_DIR) / "fixtures" / "drivedb" / name;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real database of the smartmontools package (the setup installs it).
inline std::optional<std::filesystem::path> realDatabase() {
    return systemDatabasePath();
}

}  // namespace kelvane::drivedb::testing
