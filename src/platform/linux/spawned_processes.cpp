/*
 * Runs a program without a shell and collects everything it writes. The argument vector is the
 * program path followed by the arguments, the environment holds only a fixed PATH, standard input
 * reads /dev/null, and standard output and error share one pipe that is drained to end-of-file
 * before the child is reaped.
 */
#include "platform/linux/spawned_processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane::platform::linux_ {

ProcessResult SpawnedProcesses::run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* environment[] = {path.data(), nullptr};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    // posix_spawn uses the path exactly as given and does no PATH search for it.
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ProcessResult result;
    if (failed) {
        ::close(pipeFds[0]);
        return result;
    }
    // Reading all output before waitpid keeps a child with a lot of output from blocking on a full
    // pipe.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, a child killed by signal 9 reports 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace kelvane::platform::linux_
