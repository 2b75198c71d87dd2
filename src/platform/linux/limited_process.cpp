/*
 * Runs a program with a limit on its time and its output. runLimited creates a close-on-exec pipe
 * and spawns the program in its own process group. The child's standard input is /dev/null and its
 * output and error go to the pipe. The parent then polls the read end in steps of 100 ms, checking
 * the cancel flag and the deadline before each poll. When the output ends, the leader is reaped
 * normally. On cancel or timeout, endGroup ends the whole group with SIGTERM, waits a grace
 * period, then sends SIGKILL.
 */
#include "platform/linux/limited_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/files/unique_fd.h"

namespace kelvane::platform::linux_ {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollStep = 100ms;
constexpr auto kTermGrace = 2s;

pid_t spawnInGroup(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   int outFd) {
    // PATH comes first, then the caller's variables; no other variable of this process is passed
    // on.
    std::vector<std::string> args(argv), env{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argp, envp;
    // The char* arrays point into the copies args and env, which must outlive the posix_spawn
    // call.
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With process group 0 the child leads a new group whose id is its pid, which kill(-pid) in
    // endGroup relies on. The empty mask keeps the child from inheriting blocked signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    const int failed = ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : pid;
}

bool hasEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended leader unreaped, which keeps its id reserved.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Ends the run's whole process group: politely first, then for good. The leader is reaped only
// at the end, so its id (the group's) cannot pass to another process while it is signalled.
int endGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    // The wait lasts at most two seconds, checking every 20 ms.
    const auto giveUp = std::chrono::steady_clock::now() + kTermGrace;
    while (!hasEnded(pid) && std::chrono::steady_clock::now() < giveUp) ::usleep(20000);
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int exitStatusOf(int status) {
    // For example, exit code 3 gives 3, and death by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

LimitedRun runLimited(const std::vector<std::string>& argv, const LimitedRunOptions& options) {
    LimitedRun run;
    int pipeFds[2];
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    files::UniqueFd readEnd(pipeFds[0]);
    files::UniqueFd writeEnd(pipeFds[1]);
    const pid_t pid = spawnInGroup(argv, options.environment, writeEnd.get());
    // The parent's write end must close, or the read would never see end of file.
    writeEnd.reset();
    if (pid < 0) return run;

    char buffer[64 * 1024];
    bool open = true;
    while (open) {
        // A timeout is checked after a cancel, so TimedOut wins when both hold.
        if (options.cancelled && options.cancelled->load()) run.end = LimitedRun::End::Cancelled;
        if (std::chrono::steady_clock::now() >= options.deadline) run.end = LimitedRun::End::TimedOut;
        if (run.end != LimitedRun::End::CouldNotStart) {
            run.exitStatus = exitStatusOf(endGroup(pid));
            return run;
        }
        pollfd fd{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(kPollStep.count()));
        // A poll timeout or interruption loops back to the cancel and deadline checks.
        if (ready <= 0) continue;
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file means every holder of the write end has closed it.
        if (n <= 0) {
            open = false;
            continue;
        }
        // For example, with maxOutput 100, 90 bytes held and 64 just read, 10 bytes are appended
        // and truncated is set. Later reads still drain the pipe.
        const auto room = options.maxOutput - std::min(options.maxOutput, run.output.size());
        run.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        run.truncated = run.truncated || static_cast<std::size_t>(n) > room;
    }
    int status = 0;
    // After the output ends, this waits, with no deadline, for the leader to exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.end = LimitedRun::End::Exited;
    run.exitStatus = exitStatusOf(status);
    return run;
}

std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (const char* value = std::getenv(name.c_str())) out.push_back(name + "=" + value);
    return out;
}

}  // namespace kelvane::platform::linux_
