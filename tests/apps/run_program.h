#pragma once
// Runs a program with an argument vector (no shell) and collects its exit status and output.

#include <string>
#include <vector>

namespace kelvane::testing {

struct ProgramRun {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
};

ProgramRun runProgram(const std::vector<std::string>& argv);

}  // namespace kelvane::testing
