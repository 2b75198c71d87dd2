/*
 * Reads whole files and folder listings back as plain values for test assertions.
 */
#include "file_text.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kelvane::testing {

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // If the file did not open, nothing is inserted and the result stays empty.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the order the filesystem yields entries in.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kelvane::testing
