/*
 * Copies a machine fixture's JSON to a temporary file, first making every nested "recording" value
 * absolute, then applying the caller's change.
 */
#include "machine_fixture.h"

#include <unistd.h>

#include <fstream>

namespace kelvane::testing {

std::filesystem::path writeChangedMachine(const std::filesystem::path& machine, const std::string& name,
                                          const std::function<void(nlohmann::json&)>& change) {
    // For fixtures/machines/a.json this yields fixtures/.
    const auto fixtures = machine.parent_path().parent_path();  // recordings are named from fixtures/
    std::ifstream in(machine);
    auto json = nlohmann::json::parse(in);
    // Held in a std::function so the lambda can call itself on nested objects and arrays.
    std::function<void(nlohmann::json&)> anchor = [&](nlohmann::json& node) {
        if (node.is_object()) {
            if (node.contains("recording"))
                node["recording"] = (fixtures / node["recording"].get<std::string>()).string();
            for (auto& [key, member] : node.items()) anchor(member);
        } else if (node.is_array()) {
            for (auto& member : node) anchor(member);
        }
    };
    anchor(json);
    // The change sees absolute recording paths; a recording it adds stays as written.
    change(json);
    // The process id keeps parallel test processes apart; the same name used twice in one process
    // overwrites the file.
    auto file = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << json.dump(2);
    return file;
}

}  // namespace kelvane::testing
