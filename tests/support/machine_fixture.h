#pragma once
// A simulated computer's fixture with a change, written outside the source tree: its recorded
// drives are named by absolute path so they are still found from there.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::testing {

// Reads `machine` (a fixture under fixtures/machines/), applies `change` and writes the result
// to a temporary file named after `name`; returns its path.
std::filesystem::path writeChangedMachine(const std::filesystem::path& machine, const std::string& name,
                                          const std::function<void(nlohmann::json&)>& change);

}  // namespace kelvane::testing
