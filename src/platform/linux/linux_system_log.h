#pragma once
// The system log on Linux: syslog(3), which the journal collects with the program's name.

#include "platform/system_log.h"

namespace kelvane::platform::linux_ {

class LinuxSystemLog : public SystemLog {
  public:
    void write(std::string_view message) override;
};

}  // namespace kelvane::platform::linux_
