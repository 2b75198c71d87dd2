#pragma once
// The system's own log, for the few messages that belong to the operating system's record
// rather than to the agent's event log (a failed widget data write, for example).

#include <string_view>

namespace kelvane::platform {

class SystemLog {
  public:
    virtual ~SystemLog() = default;
    virtual void write(std::string_view message) = 0;
};

}  // namespace kelvane::platform
