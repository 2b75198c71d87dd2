#pragma once
// Inter-process messages: a named listener that accepts client connections, and system-wide
// notifications by name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "foundation/value.h"

namespace kelvane::platform {

// Why a service refused a request: an error name in the D-Bus form
// ("org.freedesktop.DBus.Error.AccessDenied") and a message for people.
struct IpcError {
    std::string name;
    std::string message;
};

// The answer to one request: its values, or (for a caller that can take one) an error.
class IpcReply {
  public:
    IpcReply() = default;
    IpcReply(std::nullptr_t) {}
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, IpcReply> && std::is_invocable_v<F&, Array>) IpcReply(F values)
        : values_(std::move(values)) {}
    IpcReply(std::function<void(Array)> values, std::function<void(IpcError)> failure)
        : values_(std::move(values)), failure_(std::move(failure)) {}

    void operator()(Array values) const {
        if (values_) values_(std::move(values));
    }
    // Refuses the request. A caller that takes no errors hears an empty reply instead.
    void fail(IpcError error) const {
        if (failure_)
            failure_(std::move(error));
        else
            (*this)({});
    }
    explicit operator bool() const { return static_cast<bool>(values_); }

  private:
    std::function<void(Array)> values_;
    std::function<void(IpcError)> failure_;
};

// One client connection. Requests arrive as a selector name with property-list arguments.
class IpcConnection {
  public:
    virtual ~IpcConnection() = default;
    using ReplyHandler = IpcReply;
    // Calls a method on the peer's exported object (fire and forget, or with a reply).
    virtual void send(const std::string& selector, Array arguments, ReplyHandler reply = nullptr) = 0;
    virtual void invalidate() = 0;
    // The peer process: its id, and the name of the application it is (nullopt for a process
    // that is not one).
    virtual int processIdentifier() const = 0;
    virtual std::optional<std::string> processName() const = 0;
    // The peer's user id, when the transport knows it.
    virtual std::optional<std::uint32_t> userIdentifier() const { return std::nullopt; }
    // The peer's unique name on its bus ("" off the bus): whom an authority asks about.
    virtual std::string busName() const { return {}; }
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
