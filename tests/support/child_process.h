#pragma once
// A program a test runs in the background (no shell): started with an argument vector and an
// environment, its standard output and error kept in files, ended with SIGTERM on request or
// when the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

class ChildProcess {
  public:
    // environment: "NAME=value" entries; empty means this process's environment.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends SIGTERM and waits; the exit status (128 + signal for a killed program).
    int stop();
    // Waits up to `limit` for the program to end by itself; nullopt while it still runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    std::string standardOutput() const;
    std::string standardError() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path folder_;
};

// Runs a program to its end (killed after `limit`) and returns its exit status and output.
struct ProgramResult {
    int exitStatus = -1;
    std::string standardOutput, standardError;
};
ProgramResult runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kelvane::testing
