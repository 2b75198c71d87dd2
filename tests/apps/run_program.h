#pragma once
// Runs a program with an argument vector (no shell) and collects its exit status and output.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

struct ProgramRun {
    int exitStatus = -1;  // 128 + the signal's number when a signal ended it
    std::string standardOutput;
    std::string standardError;
};

ProgramRun runProgram(const std::vector<std::string>& argv);

// A program started and not yet waited for; its output goes to temporary files.
struct StartedProgram {
    pid_t pid = -1;
    std::string standardOutputFile;
    std::string standardErrorFile;
};

StartedProgram startProgram(const std::vector<std::string>& argv);
// Waits for the program to end; nullopt when it has not ended within `limit` (it is then
// killed, so no test leaves a hung process behind).
std::optional<ProgramRun> finishProgram(const StartedProgram& program, std::chrono::milliseconds limit);

}  // namespace kelvane::testing
