#pragma once
// Reading a fixture file: the JSON text of one simulated computer.

#include <filesystem>

#include <nlohmann/json.hpp>

namespace kelvane::platform::sim {

// Throws FixtureError when the file cannot be read or is not valid JSON; the message tells
// which (with the line and column of a syntax error) but not the file's name, which callers
// put in front.
nlohmann::json readFixtureFile(const std::filesystem::path& file);

}  // namespace kelvane::platform::sim
