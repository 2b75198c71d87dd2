// kill -9 of the agent while it stores a downloaded drive database leaves the old file or the
// new one under its name, whole: never a mixture, never a cut-off file. The agent runs on the
// simulated computer, whose network serves a large database so that the write takes a while;
// the test kills it as soon as the new file's temporary copy is created beside the old one.
// The next start removes what the killed one left and stores the new file.

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include <gtest/gtest.h>

#include "../drivedb/drivedb_test_support.h"
#include "creation_watch.h"
#include "drivedb/download_sources.h"
#include "https_test_server.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drivedb::testing::drivedbText;
using drivedb::testing::kExpandedVersion;
using drivedb::testing::readText;

TEST(AgentKillTest, KillNineDuringTheWriteLeavesTheOldOrTheNewFileWhole) {
    const fs::path folder =
        fs::temp_directory_path() / ("kelvane-agent-kill-test-" + std::to_string(::getpid()));
    const fs::path root = folder / "root";
    const fs::path stored = root / "Users/Shared/Tessaro/Kelvane Agent/driveDatabase/drivedb.h";
    fs::create_directories(stored.parent_path());

    // About 27 MB each (the largest database taken is 32 MB); the new one has one entry more, so it is taken.
    constexpr int kModels = 250000;
    const std::string oldText = drivedbText(kExpandedVersion, kModels);
    const std::string newText =
        drivedbText("VERSION: 7.4 $Id: drivedb.h 5700 2024-09-01 00:00:00Z x $", kModels + 1);
    const fs::path body = folder / "served-drivedb.h";
    std::ofstream(body, std::ios::binary) << newText;

    auto machine =
        nlohmann::json::parse(std::ifstream(fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines/default.json"));
    machine["http"] = {
        {drivedb::dbsources()[0].database, {{"mimeType", "text/plain"}, {"bodyFile", body.string()}}}};
    // Beside the recorded drives that its registry names.
    fs::create_directories(folder / "fixtures");
    fs::create_directory_symlink(fs::path(KELVANE_SOURCE_DIR) / "fixtures/drives",
                                 folder / "fixtures/drives");
    const fs::path fixture = folder / "fixtures/machine.json";
    std::ofstream(fixture) << machine.dump();

    CreationWatch watch(stored.parent_path());
    ASSERT_TRUE(watch.valid());

    const auto temporaries = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(stored.parent_path()))
            count += entry.path().filename().string().starts_with(".drivedb.h.");
        return count;
    };
    int caughtInFlight = 0;
    for (int attempt = 0; attempt < 6 && caughtInFlight < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        std::ofstream(stored, std::ios::binary | std::ios::trunc) << oldText;
        const int pid = spawnQuietly(
            {KELVANE_AGENT_PATH, "--root", root.string(), "--machine", fixture.string(), "--run-for", "60"});
        // Killed at once, or a few milliseconds into the write.
        const bool created =
            watch.await(".drivedb.h.", pid, std::chrono::steady_clock::now() + std::chrono::seconds(60));
        if (created) std::this_thread::sleep_for(std::chrono::milliseconds(4 * attempt));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The temporary copy still there: the agent died before the new file took the old one's
        // name. Those of earlier kills went when the run started.
        const int left = temporaries();
        EXPECT_LE(left, 1) << "the rests of earlier kills are still there";
        caughtInFlight += created && left == 1;

        const std::string after = readText(stored);
        EXPECT_TRUE(after == oldText || after == newText) << "a stored file of " << after.size() << " bytes";
    }
    EXPECT_GE(caughtInFlight, 1) << "the agent was never killed in the middle of a write";

    // A start after the kills clears what they left, stores the new file and says so.
    const int leftByKills = temporaries();
    std::ofstream(stored, std::ios::binary | std::ios::trunc) << oldText;
    const int pid =
        spawnQuietly({KELVANE_AGENT_PATH, "--root", root.string(), "--machine", fixture.string()});
    const fs::path log = root / "Users/Shared/Tessaro/Kelvane/Logs/kelvane.log";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (readText(log).find("AGT SMART database download complete") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(readText(stored), newText);
    EXPECT_EQ(temporaries(), 0);
    if (leftByKills > 0) {
        EXPECT_NE(
            readText(log).find("AGT SMART database removed the rest of an interrupted download: .drivedb.h."),
            std::string::npos);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::testing
