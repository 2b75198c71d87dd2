#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace kelvane::testing {

namespace {

// Everything written to a temporary file, which is then closed and removed.
std::string takeText(int fd, const char* path) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    ::unlink(path);
    return text;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    char errTemplate[] = "/tmp/kelvane-run-XXXXXX";
    char outTemplate[] = "/tmp/kelvane-run-XXXXXX";
    int errFd = ::mkstemp(errTemplate);
    if (errFd < 0) return run;
    int outFd = ::mkstemp(outTemplate);
    if (outFd < 0) {
        takeText(errFd, errTemplate);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.standardError = takeText(errFd, errTemplate);
    run.standardOutput = takeText(outFd, outTemplate);
    return run;
}

}  // namespace kelvane::testing
