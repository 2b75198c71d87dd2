#pragma once
// One connection to a D-Bus bus, served by a bus thread of its own.
//
// Everything that touches the connection (sd-bus is not thread-safe) runs on that thread:
// incoming calls and signals are read there and handed to their handlers there, and whatever
// another thread asks for (an answer, a signal, a call) is queued to it and sent from it. The
// public functions may be called from any thread. Handlers run on the bus thread: keep them
// short, and hop onto a dispatch queue for real work; a BusReply may be answered later from any
// thread. See docs/dbus/README.md for examples.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace sdbus {
class MethodCall;
class MethodReply;
class Error;
}  // namespace sdbus

namespace kelvane::platform::dbus {

// A bus that cannot be reached, a name that cannot be owned, a call that failed.
class BusError : public std::runtime_error {
  public:
    BusError(std::string name, const std::string& message)
        : std::runtime_error(message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }  // the D-Bus error name

  private:
    std::string name_;
};

// Where a call or signal goes: bus name (or unique name), object path, interface.
struct BusAddress {
    std::string destination;
    std::string path;
    std::string interface;
};

// The outcome of a call: its values, or the D-Bus error it ended with.
struct BusResult {
    Array values;
    std::string errorName;  // empty on success
    std::string errorMessage;
    bool ok() const { return errorName.empty(); }
};

// An incoming method call, decoded.
struct BusCall {
    std::string sender;  // the caller's unique name
    std::string member;
    Array arguments;
};

struct BusLoop;

// The answer to one incoming call. Copies share it; the first answer counts, later ones are
// ignored; when the last copy goes unanswered the caller gets an error rather than a timeout.
class BusReply {
  public:
    void answer(Array values) const;
    void fail(const std::string& errorName, const std::string& message) const;
    struct State;

  private:
    friend struct BusLoop;
    std::shared_ptr<State> state_;
};

struct BusMethod {
    std::string name;
    std::string inSignature;
    std::vector<std::string> inNames;
    std::string outSignature;
    std::vector<std::string> outNames;
    using Handler = std::function<void(BusCall call, BusReply reply)>;
    Handler handler;  // on the bus thread
};

struct BusSignal {
    std::string name;
    std::string signature;
    std::vector<std::string> names;
};

struct BusInterface {
    std::string name;
    std::vector<BusMethod> methods;
    std::vector<BusSignal> signals;
};

class BusConnection {
  public:
    using Id = std::uint64_t;

    // The session bus of DBUS_SESSION_BUS_ADDRESS, the system bus, or a bus at an address.
    // Throw BusError when the bus cannot be reached.
    static std::unique_ptr<BusConnection> session();
    static std::unique_ptr<BusConnection> system();
    static std::unique_ptr<BusConnection> atAddress(const std::string& address);

    ~BusConnection();  // stops the bus thread; exported objects and subscriptions end with it
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    const std::string& uniqueName() const { return uniqueName_; }
    // Owns a well-known name; throws BusError when another connection owns it.
    void requestName(const std::string& name);

    // Exports an object; its methods answer from now on, until unexportObject.
    Id exportObject(const std::string& path, std::vector<BusInterface> interfaces);
    // Takes the object down; once this returns no handler of it runs any more.
    void unexportObject(Id object);
    // Emits a signal declared by one of the object's interfaces.
    void emitSignal(Id object, const std::string& interface, const std::string& name, Array arguments);

    // Calls a method without waiting for (or wanting) an answer; a missing peer loses it.
    void send(const BusAddress& to, const std::string& method, Array arguments);
    // Calls a method; `done` runs on the bus thread with the answer or the error (a timeout is
    // org.freedesktop.DBus.Error.NoReply).
    void call(const BusAddress& to, const std::string& method, Array arguments,
              std::chrono::milliseconds timeout, const std::function<void(BusResult)>& done);
    // A call whose arguments or answer have no Value (a struct): `write` fills in the arguments,
    // `read` takes the answer or the error; both run on the bus thread.
    void callWithMessages(
        const BusAddress& to, const std::string& method, const std::function<void(sdbus::MethodCall&)>& write,
        std::chrono::milliseconds timeout,
        const std::function<void(sdbus::MethodReply* reply, const sdbus::Error* error)>& read);
    // The same, waiting for the outcome. Never call it on the bus thread.
    BusResult callAndWait(const BusAddress& to, const std::string& method, Array arguments,
                          std::chrono::milliseconds timeout);

    // Calls handler (on the bus thread) for each matching signal until unsubscribe. An empty
    // field of `from` matches any sender, path or interface.
    Id subscribe(const BusAddress& from, const std::string& signal,
                 std::function<void(BusCall signal)> handler);
    void unsubscribe(Id subscription);  // once this returns, the handler runs no more

    // The process id of a connection on this bus, asked of the bus itself; nullopt when the bus
    // does not know it (a peer that has gone).
    std::optional<int> processIdOf(const std::string& uniqueName);
    // The user id a connection on this bus runs as, asked of the bus; nullopt when unknown.
    std::optional<std::uint32_t> userIdOf(const std::string& uniqueName);

    // Runs task on the bus thread and waits for it (at once when called on the bus thread).
    void runOnBusThread(const std::function<void()>& task);

  private:
    explicit BusConnection(std::shared_ptr<BusLoop> loop);
    std::shared_ptr<BusLoop> loop_;
    std::string uniqueName_;
};

}  // namespace kelvane::platform::dbus
