// Programs the helper runs: an argument vector reaches the program word for word (no shell
// reads it), standard output and error come back joined, and the status says how it ended.

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/linux/spawned_processes.h"

namespace kelvane::platform::linux_ {
namespace {

TEST(SpawnedProcesses, RunsArgumentVectorsAndReportsHowTheyEnded) {
    const auto marker = std::filesystem::temp_directory_path() / "kelvane-spawn-PWNED";
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        int status;
        std::string output;
    } cases[] = {
        {"/bin/echo",
         {"it's", "$(touch " + marker.string() + ")", "'; touch PWNED; '"},
         0,
         "it's $(touch " + marker.string() + ") '; touch PWNED; '\n"},
        {"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, 3, "out\nerr\n"},
        {"/bin/sh", {"-c", "kill -TERM $$"}, 128 + 15, ""},
        {"/nonexistent/program", {}, -1, ""},
    };
    SpawnedProcesses processes;
    for (const auto& c : cases) {
        auto result = processes.run(c.program, c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << c.program;
        EXPECT_EQ(result.output, c.output) << c.program;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace kelvane::platform::linux_
