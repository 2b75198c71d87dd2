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

// A small drivedb.h: the version entry with `versionLine`, the default entry, then `models`
// entries, the i-th for the family "Test Family i" and the model "TESTMODEL-i".
inline std::string drivedbText(const std::string& versionLine, int models) {
    std::string text = "const drive_settings builtin_knowndrives[] = {\n  { \"" + versionLine +
                       "\",\n    \"-\", \"-\",\n    \"Version information\",\n    \"\"\n  },\n"
                       "  { \"DEFAULT\",\n    \"-\", \"-\",\n    \"Default settings\",\n"
                       "    \"-v 9,minutes\"\n  },\n";
    for (int i = 0; i < models; ++i) {
        const std::string n = std::to_string(i);
        text += "  { \"Test Family " + n + "\",\n    \"TESTMODEL-" + n + "\",\n    \"\",\n    \"\",\n" +
                "    \"-v 5,raw48,Reallocated_Sector_Ct\"\n  },\n";
    }
    return text + "};\n";
}

inline constexpr const char* kExpandedVersion =
    "VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19 17:48:34Z chrfranke $";

// The real database of the smartmontools package (the setup installs it).
inline std::optional<std::filesystem::path> realDatabase() {
    return systemDatabasePath();
}

}  // namespace kelvane::drivedb::testing
