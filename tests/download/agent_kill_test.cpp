// kill -9 of the agent while it stores a downloaded drive database leaves the old file or the
// new one under its name, whole: never a mixture, never a cut-off file. The agent runs on the
// simulated computer, whose network serves a large database so that the write takes a while;
// the test kills it as soon as the new file's temporary copy is created beside the old one.

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <thread>

#include <gtest/gtest.h>

#include "../drivedb/drivedb_test_support.h"
#include "drivedb/download_sources.h"
#include "https_test_server.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drivedb::testing::drivedbText;
using drivedb::testing::kExpandedVersion;
using drivedb::testing::readText;

// Waits until a file whose name starts with `prefix` is created in the watched folder, the
// process ends, or the deadline passes; true for the first.
bool awaitCreation(int inotify, const std::string& prefix, int pid,
                   std::chrono::steady_clock::time_point deadline) {
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{inotify, POLLIN, 0};
        if (::poll(&watch, 1, 50) > 0) {
            const ssize_t n = ::read(inotify, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && std::string(event->name).starts_with(prefix)) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    }
    return false;
}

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

    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(::inotify_add_watch(inotify, stored.parent_path().c_str(), IN_CREATE), 0);

    int caughtInFlight = 0;
    for (int attempt = 0; attempt < 6 && caughtInFlight < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        std::ofstream(stored, std::ios::binary | std::ios::trunc) << oldText;
        const int pid = spawnQuietly(
            {KELVANE_AGENT_PATH, "--root", root.string(), "--machine", fixture.string(), "--run-for", "60"});
        // Killed at once, or a few milliseconds into the write.
        if (awaitCreation(inotify, ".drivedb.h.", pid,
                          std::chrono::steady_clock::now() + std::chrono::seconds(60)))
            std::this_thread::sleep_for(std::chrono::milliseconds(4 * attempt));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The temporary copy still there: the agent died before the new file took the old one's name.
        bool inFlight = false;
        for (const auto& entry : fs::directory_iterator(stored.parent_path()))
            inFlight |= entry.path().filename().string().starts_with(".drivedb.h.");
        caughtInFlight += inFlight;

        const std::string after = readText(stored);
        EXPECT_TRUE(after == oldText || after == newText) << "a stored file of " << after.size() << " bytes";
        for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
            if (entry.path().filename().string().starts_with(".drivedb.h.")) fs::remove(entry.path());
        }
    }
    EXPECT_GE(caughtInFlight, 1) << "the agent was never killed in the middle of a write";
    ::close(inotify);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::testing
