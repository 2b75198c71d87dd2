/*
 * Opens a fixture in binary mode and parses it with parseJson. Read failures, nesting that is too
 * deep and nlohmann parse errors all become FixtureError messages that leave out the file's name.
 */
#include "platform/sim/sim_fixture_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/value_json.h"
#include "platform/sim/fixture_error.h"

namespace kelvane::platform::sim {

nlohmann::json readFixtureFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // errno still holds the cause of the failed open, and strerror turns it into readable text.
    if (!in) throw FixtureError(std::string("cannot be read: ") + std::strerror(errno));
    try {
        return parseJson(in);
    } catch (const JsonTooDeep& e) {
        throw FixtureError(e.what());
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: …" without the tag.
        std::string what = e.what();
        // Only a message that starts with the tag is trimmed; any other message is kept whole.
        if (auto tagEnd = what.find("] "); what.starts_with("[json.exception") && tagEnd != std::string::npos)
            what.erase(0, tagEnd + 2);
        throw FixtureError("not valid JSON: " + what);
    }
}

}  // namespace kelvane::platform::sim
