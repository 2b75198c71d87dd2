#include "app/agent_defaults_file.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace kelvane::app {

std::int64_t updateCheckReasonIn(const std::filesystem::path& defaultsFile) {
    std::ifstream in(defaultsFile, std::ios::binary);
    if (!in) return 0;
    const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return 0;
    const auto reason = json.find("checkSWupdate");
    return reason != json.end() && reason->is_number_integer() ? reason->get<std::int64_t>() : 0;
}

}  // namespace kelvane::app
