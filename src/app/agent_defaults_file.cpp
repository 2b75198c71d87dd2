/*
 * Reads and rewrites the agent's settings JSON object. readSettings treats a missing file as an
 * empty object and an unreadable, unparsable or non-object file as nullopt; integerIn reads one
 * integer key from it, and storeAlertThreshold sets the threshold on that object and replaces the
 * file whole.
 */
#include "app/agent_defaults_file.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/files/atomic_replace.h"
#include "foundation/value_json.h"

namespace kelvane::app {

namespace {

constexpr const char* kThresholdKey = "lowLifeAlertThreshold";

// The file's object; an empty one when there is no file; nullopt when it holds something else.
std::optional<nlohmann::json> readSettings(const std::filesystem::path& defaultsFile) {
    std::error_code ec;
    // An error while checking also counts as no file.
    if (!std::filesystem::exists(defaultsFile, ec)) return nlohmann::json::object();
    std::ifstream in(defaultsFile, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        // A parse error or a top-level array or number falls through to nullopt.
        auto json = parseJson(in);
        if (json.is_object()) return json;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerIn(const std::filesystem::path& defaultsFile, const char* key) {
    const auto json = readSettings(defaultsFile);
    if (!json) return std::nullopt;
    const auto value = json->find(key);
    // Only a JSON integer counts: 5 is read, while 5.0 or "5" give nullopt.
    if (value == json->end() || !value->is_number_integer()) return std::nullopt;
    return value->get<std::int64_t>();
}

}  // namespace

std::int64_t updateCheckReasonIn(const std::filesystem::path& defaultsFile) {
    return integerIn(defaultsFile, "checkSWupdate").value_or(0);
}

std::optional<std::int64_t> alertThresholdIn(const std::filesystem::path& defaultsFile) {
    return integerIn(defaultsFile, kThresholdKey);
}

std::string storeAlertThreshold(const std::filesystem::path& defaultsFile, std::int64_t threshold) {
    auto json = readSettings(defaultsFile);
    if (!json) return defaultsFile.string() + " does not hold the agent's settings; it was left as it is";
    (*json)[kThresholdKey] = threshold;
    std::error_code ec;
    // Lets a first save create the folder before any file exists.
    std::filesystem::create_directories(defaultsFile.parent_path(), ec);
    if (const auto failed = files::replaceFileContents(defaultsFile, json->dump(2) + "\n"))
        return defaultsFile.string() + ": " + failed.message();
    return "";
}

}  // namespace kelvane::app
