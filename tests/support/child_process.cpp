/*
 * Runs a program as a background child with posix_spawn, with standard input from /dev/null and
 * standard output and error written to files in a fresh temporary folder that the destructor
 * removes. The exit status is fetched at most once and cached in status_. waitFor polls for it
 * without blocking, stop sends SIGTERM and blocks for it, and the destructor calls stop so that a
 * program still running is ended. runToEnd chains these steps: start, wait up to a limit, stop if
 * needed, then read both files.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "file_text.h"

// Passed through unchanged when the caller gives no environment.
extern char** environ;

namespace kelvane::testing {

namespace {

// Builds the null-terminated char* array that posix_spawn takes; the pointers borrow from strings,
// which must outlive the result.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

int statusOf(int waitStatus) {
    // A normal exit gives its own code; a killed program gives 128 plus the signal, so SIGTERM
    // (15) gives 143.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
    char folderTemplate[] = "/tmp/kelvane-child-XXXXXX";
    if (!::mkdtemp(folderTemplate)) throw std::runtime_error("cannot make a folder for a child's output");
    folder_ = folderTemplate;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder_ / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_ / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto args = pointers(argv);
    auto env = pointers(environment);
    // args[0] is taken as the program's path: posix_spawn, unlike posix_spawnp, does not search
    // PATH.
    int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(),
                             environment.empty() ? environ : env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

int ChildProcess::stop() {
    // The cached status keeps a pid that was already reaped from being signalled and waited on
    // again.
    if (!status_) {
        ::kill(pid_, SIGTERM);
        int waitStatus = 0;
        ::waitpid(pid_, &waitStatus, 0);
        status_ = statusOf(waitStatus);
    }
    return *status_;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int waitStatus = 0;
        // WNOHANG returns at once; with a 5 ms sleep between polls, a 20 ms limit checks about
        // five times before giving up.
        if (::waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
            status_ = statusOf(waitStatus);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string ChildProcess::standardOutput() const {
    return fileText(folder_ / "stdout");
}

std::string ChildProcess::standardError() const {
    return fileText(folder_ / "stderr");
}

ProgramResult runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       std::chrono::milliseconds limit) {
    ChildProcess child(argv, environment);
    auto status = child.waitFor(limit);
    ProgramResult result;
    result.exitStatus = status ? *status : child.stop();
    // Both files are read before child is destroyed, because the destructor deletes the folder
    // that holds them.
    result.standardOutput = child.standardOutput();
    result.standardError = child.standardError();
    return result;
}

}  // namespace kelvane::testing
