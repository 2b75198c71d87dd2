#pragma once
// In-process IPC: listeners are registered by service name, and a client in the same process
// (a test, a tool) connects to them directly.

#include <map>
#include <mutex>

#include "platform/ipc.h"

namespace kelvane::platform::memory {

class InProcessIpc : public Ipc {
  public:
    std::unique_ptr<IpcListener> makeListener(const std::string& serviceName) override;
    void postNotification(const std::string& name) override;

    std::vector<std::string> postedNotifications() const;
    // Names of the listeners that have been resumed.
    std::vector<std::string> listening() const;
    void markListening(const std::string& serviceName);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> posted_;
    std::vector<std::string> listening_;
};

}  // namespace kelvane::platform::memory
