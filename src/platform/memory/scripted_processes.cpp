/*
 * Answers program runs from a map keyed by program path and records each call as the program
 * followed by its arguments.
 */
#include "platform/memory/scripted_processes.h"

namespace kelvane::platform::memory {

ProcessResult ScriptedProcesses::run(const std::string& program, const std::vector<std::string>& arguments) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> call{program};
    call.insert(call.end(), arguments.begin(), arguments.end());
    calls_.push_back(std::move(call));
    auto it = scripted_.find(program);
    // An unscripted program gets a default-constructed ProcessResult; the arguments never affect
    // the choice.
    return it == scripted_.end() ? ProcessResult{} : it->second;
}

std::vector<std::vector<std::string>> ScriptedProcesses::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace kelvane::platform::memory
