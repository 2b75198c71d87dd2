#pragma once
// Programs run for real: posix_spawn with an argument vector (never a shell), a fixed PATH and
// nothing else of the caller's environment, standard output and error joined into one pipe.

#include "platform/processes.h"

namespace kelvane::platform::linux_ {

class SpawnedProcesses : public Processes {
  public:
    // exitStatus -1 when the program could not be started; 128 + the signal that ended it.
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) override;
};

}  // namespace kelvane::platform::linux_
