#pragma once
// A program run for a report: an argument vector (never a shell), its own process group so that
// ending it ends whatever it started, standard output and error joined, a deadline, and a
// cancel flag looked at several times a second. Only this run's processes are ever signalled.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kelvane::platform::linux_ {

struct LimitedRun {
    enum class End { Exited, CouldNotStart, TimedOut, Cancelled };
    End end = End::CouldNotStart;
    int exitStatus = -1;  // 128 + the signal's number when a signal ended it
    std::string output;
    bool truncated = false;  // more output than the limit; the rest was read and dropped
};

struct LimitedRunOptions {
    std::vector<std::string> environment;  // "NAME=value"; PATH is always the system's fixed one
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* cancelled = nullptr;
    std::size_t maxOutput = 32u << 20;
};

LimitedRun runLimited(const std::vector<std::string>& argv, const LimitedRunOptions& options);

// The variables of this process's environment with these names, as "NAME=value".
std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& names);

}  // namespace kelvane::platform::linux_
