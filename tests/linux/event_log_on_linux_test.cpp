// The event log on Linux: a person is a user from UID_MIN of login.defs on, and a log folder
// the agent may not even look into costs the entries, not the process.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "eventlog/event_log_file.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/linux_software.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary folder for one test and deletes it again at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "kelvane-eventlog-linux-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern's own buffer, so the pattern then names the
        // folder it created.
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        // Owner rights are restored before removal because a test may have locked the folder;
        // errors are ignored so the destructor never throws.
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct LoginDefsCase {
    const char* name;
    const char* contents;  // nullptr: no file
    std::uint32_t expected;
};

class FirstOrdinaryUid : public ::testing::TestWithParam<LoginDefsCase> {};

TEST_P(FirstOrdinaryUid, ComesFromUidMin) {
    ScratchFolder scratch;
    auto file = scratch.path() / "login.defs";
    // With a null contents pointer no file is written, which covers the missing-file case.
    if (GetParam().contents) std::ofstream(file) << GetParam().contents;
    // The free function and LinuxSystemInfo must agree on every input.
    EXPECT_EQ(firstOrdinaryUidFrom(file), GetParam().expected);
    EXPECT_EQ(LinuxSystemInfo(file).firstOrdinaryUid(), GetParam().expected);
}

// Every malformed value (commented out, not a number, negative, trailing words, no value) expects
// 1000, the same as no file; hex is accepted, so 0x7d0 gives 2000. The last lambda turns each case
// name into the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    LoginDefs, FirstOrdinaryUid,
    ::testing::Values(LoginDefsCase{"noFile", nullptr, 1000},
                      LoginDefsCase{"debian", "# comment\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\n", 1000},
                      LoginDefsCase{"oldSystem", "UID_MIN 500\n", 500},
                      LoginDefsCase{"commentedOut", "#UID_MIN 500\nSYS_UID_MIN 100\n", 1000},
                      LoginDefsCase{"hexAndOctal", "UID_MIN 0x7d0\n", 2000},
                      LoginDefsCase{"quoted", "UID_MIN \"1500\"\n", 1500},
                      LoginDefsCase{"lastOneCounts", "UID_MIN 500\nUID_MIN 2000\n", 2000},
                      LoginDefsCase{"notANumber", "UID_MIN 1000\nUID_MIN lots\n", 1000},
                      LoginDefsCase{"negative", "UID_MIN -1\n", 1000},
                      LoginDefsCase{"trailingWords", "UID_MIN 1200 users\n", 1000},
                      LoginDefsCase{"noValue", "UID_MIN\n", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// A LinuxSystemInfo with a chosen login.defs and a chosen user at the console.
class ConsoleAt : public LinuxSystemInfo {
  public:
    ConsoleAt(fs::path loginDefs, std::uint32_t uid) : LinuxSystemInfo(std::move(loginDefs)), uid_(uid) {}
    // The console user is fixed at construction, so the log's person check sees exactly the chosen
    // uid.
    std::optional<ConsoleUserInfo> consoleUser() const override { return ConsoleUserInfo{"ana", uid_}; }

  private:
    std::uint32_t uid_;
};

LinuxPaths pathsUnder(const fs::path& stateHome, unsigned uid) {
    return LinuxPaths::forUser(
        [stateHome](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "XDG_STATE_HOME") return stateHome.string();
            if (std::string(name) == "HOME") return stateHome.string();
            return std::nullopt;
        },
        uid);
}

TEST(EventLogOnLinux, OrdinaryUsersStartAtUidMin) {
    ScratchFolder scratch;
    const auto loginDefs = scratch.path() / "login.defs";
    std::ofstream(loginDefs) << "UID_MIN 1000\n";
    // Against UID_MIN 1000, uids 501 and 999 must not get a log file and 1000 must.
    for (std::uint32_t uid : {501u, 999u, 1000u}) {
        SCOPED_TRACE(uid);
        // Each uid gets its own state folder, so a file written in one round cannot satisfy the
        // check in the next.
        auto paths = pathsUnder(scratch.path() / std::to_string(uid), ::getuid());
        ConsoleAt system(loginDefs, uid);
        dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual);
        EventLogFile log(paths, system, dispatcher);
        log.entry("AGT awake");
        log.flush();
        // The entry is flushed and the dispatcher shut down before the check, so any write has
        // finished when the file is looked for.
        dispatcher.shutdown();
        EXPECT_EQ(fs::exists(paths.eventLogFile()), uid >= 1000);
    }
}

// A home the process may not enter: the entries are dropped, the process goes on.
TEST(EventLogOnLinux, UnreachableFolderDropsEntries) {
    ScratchFolder scratch;
    const auto locked = scratch.path() / "locked";
    fs::create_directories(locked);
    // Exactly owner rights: the folder is closed to any other user even before chmod.
    fs::permissions(locked, fs::perms::owner_all);
    // The block runs in a child process, so dropping root and any crash stay out of the test
    // process. It exits 3 if root cannot be dropped, 4 if a log file appeared, and 0 otherwise. A
    // missing login.defs leaves the default 1000, so console uid 60000 counts as a person and
    // would be logged if the folder could be entered. After root is dropped, geteuid is no longer
    // 0 and chmod is attempted too.
    EXPECT_EXIT(
        {
            // Root may enter any folder: take an ordinary user's rights to meet the refusal.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(3);
            if (::geteuid() != 0) ::chmod(locked.c_str(), 0);
            auto paths = pathsUnder(locked / "state", ::getuid());
            ConsoleAt system(scratch.path() / "none", 60000);
            dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual);
            EventLogFile log(paths, system, dispatcher);
            log.entry("AGT awake");
            log.flush();
            dispatcher.shutdown();
            std::error_code ec;
            std::exit(fs::exists(paths.eventLogFile(), ec) ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Any chmod made by the child is on the shared filesystem, so owner rights are restored here
    // for the scratch folder's removal, which only fixes the top folder.
    std::error_code ec;
    fs::permissions(locked, fs::perms::owner_all, ec);
}

}  // namespace
}  // namespace kelvane::platform::linux_
