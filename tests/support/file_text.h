#pragma once
// What a test reads back of the files and folders the code under test left.

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::testing {

// The file's bytes; "" when it cannot be read.
std::string fileText(const std::filesystem::path& file);

// The names of the entries of a folder, sorted.
std::vector<std::string> folderNames(const std::filesystem::path& folder);

}  // namespace kelvane::testing
