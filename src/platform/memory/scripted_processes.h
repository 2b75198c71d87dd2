#pragma once
// Programs answered from a script, each call recorded: nothing is ever started.

#include <map>
#include <mutex>

#include "platform/processes.h"

namespace kelvane::platform::memory {

class ScriptedProcesses : public Processes {
  public:
    // Results by program path; a program without one "could not be started".
    explicit ScriptedProcesses(std::map<std::string, ProcessResult> scripted = {})
        : scripted_(std::move(scripted)) {}
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) override;
    std::vector<std::vector<std::string>> calls() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, ProcessResult> scripted_;
    std::vector<std::vector<std::string>> calls_;
};

}  // namespace kelvane::platform::memory
