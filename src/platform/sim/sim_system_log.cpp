/*
 * Records every system log message in order behind a mutex; messages hands back a copy of all of
 * them.
 */
#include "platform/sim/sim_system_log.h"

namespace kelvane::platform::sim {

void SimSystemLog::write(std::string_view message) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(message);
}

std::vector<std::string> SimSystemLog::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace kelvane::platform::sim
