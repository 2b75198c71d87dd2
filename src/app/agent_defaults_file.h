#pragma once
// What the window reads of the agent's saved settings (a JSON object the agent rewrites whole):
// why the agent launched it ("checkSWupdate": 2 an automatic update check is due, 3 the person
// asked for one).

#include <cstdint>
#include <filesystem>

namespace kelvane::app {

// 0 when the file is missing, unreadable or says nothing about it.
std::int64_t updateCheckReasonIn(const std::filesystem::path& defaultsFile);

}  // namespace kelvane::app
