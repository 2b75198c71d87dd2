#pragma once
// The simulated computer's system log: a recorder that tests and the simulated run read back.

#include <mutex>
#include <string>
#include <vector>

#include "platform/system_log.h"

namespace kelvane::platform::sim {

class SimSystemLog : public SystemLog {
  public:
    void write(std::string_view message) override;
    std::vector<std::string> messages() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace kelvane::platform::sim
