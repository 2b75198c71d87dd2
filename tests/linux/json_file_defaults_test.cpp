// The settings file of the linux world: a file that cannot be read is kept as it is and named
// in loadProblem(), and the program goes on with the registered defaults.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/linux/linux_software.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;

std::string nested(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonFileDefaultsTest, UnreadableSettingsAreKeptAndNamed) {
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", "{\"a\": ", "parse error"},
        {"not an object", "[1, 2]", "not a JSON object"},
        {"nested far too deep", "{\"a\": " + nested(100000) + "}", "nested more than 128 levels deep"},
    };
    const fs::path file =
        fs::temp_directory_path() / ("kelvane-settings-" + std::to_string(::getpid()) + ".json");
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.text;
        JsonFileDefaults defaults(file);
        defaults.registerDefaults({{"threshold", Value(std::int64_t{10})}});
        EXPECT_NE(defaults.loadProblem().find(c.says), std::string::npos)
            << c.what << ": " << defaults.loadProblem();
        EXPECT_EQ(defaults.object("threshold"), Value(std::int64_t{10})) << c.what;
        defaults.set("threshold", Value(std::int64_t{20}));
        std::stringstream after;
        after << std::ifstream(file).rdbuf();
        EXPECT_EQ(after.str(), c.text) << c.what << ": the user's file is not overwritten";
    }
    fs::remove(file);
}

}  // namespace
}  // namespace kelvane::platform::linux_
