#pragma once
// Inter-process messages: a named listener that accepts client connections, and system-wide
// notifications by name.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/value.h"

namespace kelvane::platform {

// One client connection. Requests arrive as a selector name with property-list arguments.
class IpcConnection {
  public:
    virtual ~IpcConnection() = default;
    using ReplyHandler = std::function<void(Array reply)>;
    // Calls a method on the peer's exported object (fire and forget, or with a reply).
    virtual void send(const std::string& selector, Array arguments, ReplyHandler reply = nullptr) = 0;
    virtual void invalidate() = 0;
    // The peer process: its id, and the name of the application it is (nullopt for a process
    // that is not one).
    virtual int processIdentifier() const = 0;
    virtual std::optional<std::string> processName() const = 0;
};

class IpcListener {
  public:
    virtual ~IpcListener() = default;
    // Serves one request. `reply` is empty for an operation that has no reply; otherwise it is
    // called once, from any thread.
    using RequestHandler = std::function<void(const std::string& selector, const Array& arguments,
                                              IpcConnection::ReplyHandler reply)>;
    // Decides whether to accept a new connection and which handler serves it.
    using AcceptHandler =
        std::function<bool(std::shared_ptr<IpcConnection> connection, RequestHandler& serve)>;
    virtual void setAcceptHandler(AcceptHandler accept) = 0;
    virtual void resume() = 0;
};

class Ipc {
  public:
    virtual ~Ipc() = default;
    virtual std::unique_ptr<IpcListener> makeListener(const std::string& serviceName) = 0;
    // A notification every process can observe by name (no payload).
    virtual void postNotification(const std::string& name) = 0;
};

}  // namespace kelvane::platform
