#include "platform/linux/linux_system_log.h"

#include <syslog.h>

#include <string>

namespace kelvane::platform::linux_ {

void LinuxSystemLog::write(std::string_view message) {
    // The message is data, never a format.
    ::syslog(LOG_USER | LOG_ERR, "%s", std::string(message).c_str());
}

}  // namespace kelvane::platform::linux_
