#pragma once
// Loading the drives the widget shows from the agent's data file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "widget/drive.h"

namespace kelvane::widget {

struct LoadedDrives {
    std::vector<Drive> drives;
    // "" when the file was read; otherwise the failure ("Failed to locate container url." or
    // "Failed to decode FILE-URL.") and, in `detail`, what exactly was wrong with the file.
    std::string failure;
    std::string detail;
};

// Reads `dataFile` (nullopt: the shared container could not be located), keeps the drives that
// have a life value and sorts them by BSD name, byte by byte (so "disk10" comes before "disk2").
LoadedDrives loadDrives(const std::optional<std::filesystem::path>& dataFile);

// The file URL of a path as text, the way failures name the file ("file:///a%20b/data.json").
std::string fileUrl(const std::filesystem::path& path);

}  // namespace kelvane::widget
