// The settings file of the linux world: a file that cannot be read is kept as it is and named
// in loadProblem(), and the program goes on with the registered defaults. Another program's
// change of the file is taken, heard of, and never written over.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/dispatch/dispatch.h"
#include "foundation/files/atomic_replace.h"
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

TEST(JsonFileDefaultsTest, AnotherProgramsChangeIsTakenHeardOfAndNeverUndone) {
    using namespace std::chrono_literals;
    const fs::path folder = fs::temp_directory_path() / ("kelvane-settings-" + std::to_string(::getpid()));
    const fs::path file = folder / "defaults.json";
    fs::create_directories(folder);
    std::ofstream(file) << R"({"checkSWupdate": 0})";
    dispatch::Dispatcher dispatcher;
    JsonFileDefaults defaults(file);
    int heard = 0;
    defaults.followExternalChanges(dispatcher, [&] { ++heard; });
    auto runUntil = [&](const std::function<bool()>& condition) {
        for (int i = 0; i < 100 && !condition(); ++i) dispatcher.runFor(20ms);
        return condition();
    };

    // The settings window replaces the file, as its store does.
    files::replaceFileContents(file, R"({"checkSWupdate": 0, "lowLifeAlertThreshold": 12})");
    ASSERT_TRUE(runUntil([&] { return heard == 1; }));
    EXPECT_EQ(defaults.integer("lowLifeAlertThreshold"), 12);

    // Our own write keeps the other program's value and is not heard as a change.
    defaults.set("checkSWupdate", Value(std::int64_t{3}));
    dispatcher.runFor(200ms);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(file)),
              (nlohmann::json{{"checkSWupdate", 3}, {"lowLifeAlertThreshold", 12}}));

    // A change written in place counts too; a half-written file changes nothing.
    std::ofstream(file, std::ios::trunc) << R"({"lowLifeAlertThreshold": )";
    dispatcher.runFor(200ms);
    EXPECT_EQ(defaults.integer("lowLifeAlertThreshold"), 12);
    std::ofstream(file, std::ios::trunc) << R"({"lowLifeAlertThreshold": 7})";
    ASSERT_TRUE(runUntil([&] { return heard == 2; }));
    EXPECT_EQ(defaults.integer("lowLifeAlertThreshold"), 7);

    defaults.stopFollowingChanges();
    dispatcher.shutdown();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::platform::linux_
