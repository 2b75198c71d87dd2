#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace kelvane::testing {

ProgramRun runProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    char errTemplate[] = "/tmp/kelvane-run-XXXXXX";
    int errFd = ::mkstemp(errTemplate);
    if (errFd < 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
    ::lseek(errFd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(errFd, buffer, sizeof buffer)) > 0;)
        run.standardError.append(buffer, static_cast<size_t>(n));
    ::close(errFd);
    ::unlink(errTemplate);
    return run;
}

}  // namespace kelvane::testing
