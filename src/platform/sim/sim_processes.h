#pragma once
// Programs of the simulated computer: each call is recorded and answered from a script.

#include <map>
#include <mutex>

#include "platform/processes.h"

namespace kelvane::platform::sim {

class SimProcesses : public Processes {
  public:
    // Results by program path; a program without one "could not be started".
    explicit SimProcesses(std::map<std::string, ProcessResult> scripted = {})
        : scripted_(std::move(scripted)) {}
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) override;
    std::vector<std::vector<std::string>> calls() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, ProcessResult> scripted_;
    std::vector<std::vector<std::string>> calls_;
};

}  // namespace kelvane::platform::sim
