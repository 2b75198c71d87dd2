/*
 * Records every program call with its arguments under a mutex and answers it from the scripted
 * results.
 */
#include "platform/sim/sim_processes.h"

namespace kelvane::platform::sim {

ProcessResult SimProcesses::run(const std::string& program, const std::vector<std::string>& arguments) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> call{program};
    call.insert(call.end(), arguments.begin(), arguments.end());
    // The call is recorded before the lookup, so unscripted programs also appear in calls(), for
    // example {"/bin/launchctl", "enable", …}, and they get a default ProcessResult.
    calls_.push_back(std::move(call));
    auto it = scripted_.find(program);
    return it == scripted_.end() ? ProcessResult{} : it->second;
}

std::vector<std::vector<std::string>> SimProcesses::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace kelvane::platform::sim
