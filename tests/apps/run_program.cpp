/*
 * Starts programs with posix_spawn and sends their standard output and standard error to temporary
 * files, which are read back and deleted once the program is reaped. runProgram waits without a
 * limit. startProgram and finishProgram split that same work so a caller can act while the program
 * runs; finishProgram polls until a deadline and then kills the program. Every return from
 * runProgram and finishProgram takes or discards both files.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

extern char** environ;

namespace kelvane::testing {

namespace {

// Everything written to a temporary file, which is then removed.
std::string takeFile(const std::string& file) {
    std::string text;
    if (file.empty()) return text;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        ::close(fd);
    }
    ::unlink(file.c_str());
    return text;
}

ProgramRun ended(const StartedProgram& program, int status) {
    ProgramRun run;
    // A program ended by a signal gets 128 plus the signal's number, as a shell reports it;
    // SIGKILL, 9, gives 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.standardOutput = takeFile(program.standardOutputFile);
    run.standardError = takeFile(program.standardErrorFile);
    return run;
}

void discardOutput(const StartedProgram& program) {
    takeFile(program.standardOutputFile);
    takeFile(program.standardErrorFile);
}

}  // namespace

StartedProgram startProgram(const std::vector<std::string>& argv) {
    StartedProgram program;
    // mkstemp rewrites the XXXXXX in place, so the templates are writable arrays and are copied
    // into program only after the call.
    char errTemplate[] = "/tmp/kelvane-run-XXXXXX";
    char outTemplate[] = "/tmp/kelvane-run-XXXXXX";
    int errFd = ::mkstemp(errTemplate);
    if (errFd < 0) return program;
    program.standardErrorFile = errTemplate;
    int outFd = ::mkstemp(outTemplate);
    // When the second file can't be made, the first is deleted and pid stays -1, so callers treat
    // the program as never started.
    if (outFd < 0) {
        ::close(errFd);
        discardOutput(program);
        return program;
    }
    program.standardOutputFile = outTemplate;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the temporary files as its standard error and output; the parent closes its
    // own descriptors after the spawn and reads the files back by name.
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so args[0] must be a full path such as /usr/bin/env; a
    // failed spawn leaves pid at -1.
    if (posix_spawn(&program.pid, args[0], &actions, nullptr, args.data(), environ) != 0) program.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errFd);
    ::close(outFd);
    return program;
}

std::optional<ProgramRun> finishProgram(const StartedProgram& program, std::chrono::milliseconds limit) {
    if (program.pid < 0) {
        discardOutput(program);
        return ProgramRun{};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG keeps waitpid from blocking, so the deadline is checked every 20 ms.
        if (::waitpid(program.pid, &status, WNOHANG) == program.pid) return ended(program, status);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(program.pid, SIGKILL);
    int status = 0;
    ::waitpid(program.pid, &status, 0);
    discardOutput(program);
    return std::nullopt;
}

ProgramRun runProgram(const std::vector<std::string>& argv) {
    const auto program = startProgram(argv);
    if (program.pid < 0) {
        discardOutput(program);
        return ProgramRun{};
    }
    int status = 0;
    ::waitpid(program.pid, &status, 0);
    return ended(program, status);
}

}  // namespace kelvane::testing
