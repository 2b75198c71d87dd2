#pragma once
// What the window reads and writes of the agent's saved settings (a JSON object the agent
// rewrites whole): why the agent launched it ("checkSWupdate": 2 an automatic update check is
// due, 3 the person asked for one), and the low-life alert threshold, which the agent takes from
// the file as soon as it changes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::app {

// 0 when the file is missing, unreadable or says nothing about it.
std::int64_t updateCheckReasonIn(const std::filesystem::path& defaultsFile);

// The agent's "lowLifeAlertThreshold"; nullopt when the file does not set it.
std::optional<std::int64_t> alertThresholdIn(const std::filesystem::path& defaultsFile);

// Sets "lowLifeAlertThreshold" and keeps every other setting, replacing the file atomically so
// the agent never reads half of it. A file that is not a JSON object is not the window's to
// overwrite: nothing is written then. Returns "" on success, else what went wrong.
std::string storeAlertThreshold(const std::filesystem::path& defaultsFile, std::int64_t threshold);

}  // namespace kelvane::app
