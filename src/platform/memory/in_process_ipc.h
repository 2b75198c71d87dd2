#pragma once
// In-process IPC: listeners are registered by service name, and a client in the same process
// (a test, a tool) connects to them directly. A client's requests run on the thread that sends
// them, which stands for the connection's own queue; the service's callbacks reach the handler
// the client exported.

#include <map>
#include <mutex>

#include "platform/ipc.h"

namespace kelvane::platform::memory {

// Who an in-process client is, as the service sees it.
struct InProcessPeer {
    std::optional<std::string> processName;
    int processIdentifier = 0;
};

class InProcessIpc : public Ipc {
  public:
    std::unique_ptr<IpcListener> makeListener(const std::string& serviceName) override;
    void postNotification(const std::string& name) override;

    std::vector<std::string> postedNotifications() const;
    // Names of the listeners that have been resumed.
    std::vector<std::string> listening() const;

    // Connects a client to a resumed listener; nullptr when none listens by that name or the
    // listener refuses. `exported` receives the service's callbacks.
    std::shared_ptr<IpcConnection> connect(const std::string& serviceName, const InProcessPeer& peer,
                                           IpcListener::RequestHandler exported);

    // The listeners' side.
    void markListening(const std::string& serviceName, IpcListener::AcceptHandler accept);
    void stopListening(const std::string& serviceName);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> posted_;
    std::vector<std::string> listening_;
    std::map<std::string, IpcListener::AcceptHandler> accepting_;
};

}  // namespace kelvane::platform::memory
