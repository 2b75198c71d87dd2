/*
 * Wraps an sdbus connection in a BusLoop whose bus thread owns it, and turns the public calls into
 * work on that thread. Setup and queries (names, objects, subscriptions, pid and uid) go through
 * runOnBusThread and block the caller. Signals, one-way sends and calls are posted and report back
 * through callbacks that run on the bus thread. Exported objects and match slots live in the
 * loop's maps, keyed by ids from one counter, and unexport and unsubscribe erase them. Incoming
 * calls pass through serveCall, which turns every decoding or handler exception into a D-Bus error
 * reply.
 */
#include "platform/dbus/bus_connection.h"

#include <cstdio>
#include <future>

#include "platform/dbus/bus_loop.h"
#include "platform/dbus/value_message.h"

namespace kelvane::platform::dbus {

namespace {

constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// Rewraps an sdbus::Error thrown while connecting as a BusError with the same D-Bus error name and
// a message naming the bus, such as "cannot connect to the session bus: …". Other exceptions pass
// through unchanged.
template <typename Make>
std::unique_ptr<sdbus::IConnection> connect(Make make, const std::string& which) {
    try {
        return make();
    } catch (const sdbus::Error& e) {
        throw BusError(e.getName(), "cannot connect to the " + which + ": " + e.getMessage());
    }
}

// sd-bus takes timeouts in microseconds, so 2000 ms becomes 2 000 000.
std::uint64_t microseconds(std::chrono::milliseconds timeout) {
    return static_cast<std::uint64_t>(timeout.count()) * 1000;
}

// Decodes an incoming call and hands it to the method's handler; whatever goes wrong becomes
// the caller's D-Bus error, never an exception through sd-bus.
void serveCall(BusLoop& loop, const BusMethod& method, sdbus::MethodCall message) {
    // Sender and member are read before the message is moved away. A decoding failure is
    // remembered rather than thrown, so the caller still gets a reply.
    BusCall call{message.getSender(), message.getMemberName(), {}};
    std::optional<std::string> problem;
    try {
        call.arguments = readValues(message);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    // takeCall comes before both failure paths because the BusReply it returns is what carries the
    // InvalidArgs or Failed error back.
    BusReply reply = loop.takeCall(std::move(message));
    if (problem) {
        reply.fail(kInvalidArgs, *problem);
        return;
    }
    try {
        // The handler may keep the reply and answer later. If it throws, Failed goes back with the
        // exception's text, though an answer given before the throw still counts, since the first
        // answer wins.
        method.handler(std::move(call), reply);
    } catch (const std::exception& e) {
        reply.fail(kFailed, e.what());
    }
}

// An sdbus error passes its name and message through unchanged. A reply body that cannot be
// decoded becomes InvalidArgs with no values, so ok() is false in both cases.
BusResult resultOf(sdbus::MethodReply& reply, const sdbus::Error* error) {
    if (error) return {{}, error->getName(), error->getMessage()};
    try {
        return {readValues(reply), {}, {}};
    } catch (const std::exception& e) {
        return {{}, kInvalidArgs, e.what()};
    }
}

// The proxy is picked by destination and path. The interface is only set on the method call
// itself.
sdbus::MethodCall makeCall(BusLoop& loop, const BusAddress& to, const std::string& method,
                           const Array& arguments) {
    auto call = loop.proxyFor(to.destination, to.path).createMethodCall(to.interface, method);
    writeValues(call, arguments);
    return call;
}

// Only non-empty fields are added to the rule. For example, {"", "", ""} with "Ping" gives
// type='signal',member='Ping', which matches Ping from any sender, path or interface.
std::string matchRule(const BusAddress& from, const std::string& signal) {
    std::string rule = "type='signal',member='" + signal + "'";
    if (!from.destination.empty()) rule += ",sender='" + from.destination + "'";
    if (!from.path.empty()) rule += ",path='" + from.path + "'";
    if (!from.interface.empty()) rule += ",interface='" + from.interface + "'";
    return rule;
}

}  // namespace

// The unique name is read before the bus thread starts, while no other thread touches the
// connection.
BusConnection::BusConnection(std::shared_ptr<BusLoop> loop) : loop_(std::move(loop)) {
    uniqueName_ = loop_->connection->getUniqueName();
    loop_->start();
}

BusConnection::~BusConnection() {
    loop_->stop();
}

// Each factory wraps a fresh connection in its own BusLoop. The constructor is private, so these
// three are the only way to get a BusConnection.
std::unique_ptr<BusConnection> BusConnection::session() {
    auto connection = connect([] { return sdbus::createSessionBusConnection(); }, "session bus");
    return std::unique_ptr<BusConnection>(
        new BusConnection(std::make_shared<BusLoop>(std::move(connection))));
}

std::unique_ptr<BusConnection> BusConnection::system() {
    auto connection = connect([] { return sdbus::createSystemBusConnection(); }, "system bus");
    return std::unique_ptr<BusConnection>(
        new BusConnection(std::make_shared<BusLoop>(std::move(connection))));
}

std::unique_ptr<BusConnection> BusConnection::atAddress(const std::string& address) {
    auto connection =
        connect([&] { return sdbus::createSessionBusConnectionWithAddress(address); }, "bus at " + address);
    return std::unique_ptr<BusConnection>(
        new BusConnection(std::make_shared<BusLoop>(std::move(connection))));
}

void BusConnection::runOnBusThread(const std::function<void()>& task) {
    loop_->runAndWait(task);
}

void BusConnection::requestName(const std::string& name) {
    // Capturing by reference is valid here because runOnBusThread waits for the task to finish.
    runOnBusThread([&] {
        try {
            loop_->connection->requestName(name);
        } catch (const sdbus::Error& e) {
            throw BusError(e.getName(), "cannot own the bus name " + name + ": " + e.getMessage());
        }
    });
}

BusConnection::Id BusConnection::exportObject(const std::string& path, std::vector<BusInterface> interfaces) {
    Id id = 0;
    runOnBusThread([&] {
        auto& loop = *loop_;
        auto object = sdbus::createObject(*loop.connection, path);
        for (auto& interface : interfaces) {
            for (auto& method : interface.methods) {
                // Each callback holds its own copy of the BusMethod, handler included, and the
                // loop by reference. It therefore outlives the interfaces vector passed into this
                // call.
                auto callback = [&loop, method](sdbus::MethodCall message) {
                    serveCall(loop, method, std::move(message));
                };
                object->registerMethod(interface.name, method.name, method.inSignature, method.inNames,
                                       method.outSignature, method.outNames, std::move(callback));
            }
            for (auto& signal : interface.signals)
                object->registerSignal(interface.name, signal.name, signal.signature, signal.names);
        }
        object->finishRegistration();
        // Objects and subscriptions draw ids from the same nextId counter, so an object id and a
        // subscription id do not coincide.
        id = loop.nextId++;
        loop.objects.emplace(id, std::move(object));
    });
    return id;
}

// Erasing the object destroys it and withdraws its methods. Because this runs on the bus thread,
// none of its handlers is mid-call when it goes.
void BusConnection::unexportObject(Id object) {
    runOnBusThread([&] { loop_->objects.erase(object); });
}

void BusConnection::emitSignal(Id object, const std::string& interface, const std::string& name,
                               Array arguments) {
    // Posted, so the caller never waits. The object is looked up when the task runs, so a signal
    // for an object already unexported is dropped. An sdbus failure is only printed to stderr.
    loop_->post([loop = loop_.get(), object, interface, name, arguments = std::move(arguments)] {
        auto it = loop->objects.find(object);
        if (it == loop->objects.end()) return;
        try {
            auto signal = it->second->createSignal(interface, name);
            writeValues(signal, arguments);
            it->second->emitSignal(signal);
        } catch (const sdbus::Error& e) {
            std::fprintf(stderr, "kelvane: signal %s not sent: %s\n", name.c_str(), e.what());
        }
    });
}

void BusConnection::send(const BusAddress& to, const std::string& method, Array arguments) {
    // The result of post is ignored here. If the loop no longer takes work, the message is lost,
    // just as it is when the peer has gone.
    loop_->post([loop = loop_.get(), to, method, arguments = std::move(arguments)] {
        try {
            auto call = makeCall(*loop, to, method, arguments);
            call.dontExpectReply();
            loop->proxyFor(to.destination, to.path).callMethod(call);
        } catch (const sdbus::Error& e) {
            // A peer that has gone loses the message; nothing else happens.
            std::fprintf(stderr, "kelvane: %s to %s not sent: %s\n", method.c_str(), to.destination.c_str(),
                         e.what());
        }
    });
}

void BusConnection::call(const BusAddress& to, const std::string& method, Array arguments,
                         std::chrono::milliseconds timeout, const std::function<void(BusResult)>& done) {
    auto queued =
        loop_->post([loop = loop_.get(), to, method, arguments = std::move(arguments), timeout, done] {
            try {
                auto call = makeCall(*loop, to, method, arguments);
                // The handler copies done, keeping it alive until the reply or the timeout
                // arrives.
                auto handler = [done](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    done(resultOf(reply, error));
                };
                loop->proxyFor(to.destination, to.path)
                    .callMethod(call, std::move(handler), microseconds(timeout));
            } catch (const sdbus::Error& e) {
                // A failure while building or sending the call also reaches done, not the caller
                // of call().
                done({{}, e.getName(), e.getMessage()});
            }
        });
    // When post refuses the task, done runs at once on the calling thread rather than the bus
    // thread, with Disconnected.
    if (!queued) done({{}, "org.freedesktop.DBus.Error.Disconnected", "the bus connection has ended"});
}

void BusConnection::callWithMessages(
    const BusAddress& to, const std::string& method, const std::function<void(sdbus::MethodCall&)>& write,
    std::chrono::milliseconds timeout,
    const std::function<void(sdbus::MethodReply*, const sdbus::Error*)>& read) {
    auto queued = loop_->post([loop = loop_.get(), to, method, write, timeout, read] {
        try {
            auto call = loop->proxyFor(to.destination, to.path).createMethodCall(to.interface, method);
            write(call);
            auto handler = [read](sdbus::MethodReply& reply, const sdbus::Error* error) {
                // On an error the reply pointer is null, so read must look at error first. Neither
                // pointer is valid once read returns.
                read(error ? nullptr : &reply, error);
            };
            loop->proxyFor(to.destination, to.path)
                .callMethod(call, std::move(handler), microseconds(timeout));
        } catch (const sdbus::Error& e) {
            read(nullptr, &e);
        }
    });
    if (!queued) {
        // ended lives in this stack frame, so read must not keep the pointer after it returns.
        const sdbus::Error ended("org.freedesktop.DBus.Error.Disconnected", "the bus connection has ended");
        read(nullptr, &ended);
    }
}

BusResult BusConnection::callAndWait(const BusAddress& to, const std::string& method, Array arguments,
                                     std::chrono::milliseconds timeout) {
    // The promise is shared because done is copied into the posted task. If that task is destroyed
    // without running, the promise dies unset and get throws future_error, which is caught below.
    // Waiting here on the bus thread would block the only thread able to deliver the answer.
    auto outcome = std::make_shared<std::promise<BusResult>>();
    auto future = outcome->get_future();
    call(to, method, std::move(arguments), timeout,
         [outcome](BusResult result) { outcome->set_value(std::move(result)); });
    try {
        return future.get();
    } catch (const std::future_error&) {  // the connection ended with the call still queued
        return {{}, "org.freedesktop.DBus.Error.Disconnected", "the bus connection has ended"};
    }
}

BusConnection::Id BusConnection::subscribe(const BusAddress& from, const std::string& signal,
                                           std::function<void(BusCall signal)> handler) {
    Id id = 0;
    runOnBusThread([&] {
        auto& loop = *loop_;
        // The handler is copied into the match callback. A signal that fails to decode is printed
        // and dropped, so no exception passes through sd-bus.
        auto slot = loop.connection->addMatch(matchRule(from, signal), [handler](sdbus::Message& message) {
            try {
                handler({message.getSender(), message.getMemberName(), readValues(message)});
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kelvane: signal %s ignored: %s\n", message.getMemberName().c_str(),
                             e.what());
            }
        });
        id = loop.nextId++;
        // The slot is stored under its id. Erasing it in unsubscribe removes the match.
        loop.subscriptions.emplace(id, std::move(slot));
    });
    return id;
}

void BusConnection::unsubscribe(Id subscription) {
    runOnBusThread([&] { loop_->subscriptions.erase(subscription); });
}

namespace {

// A number the bus keeps about a connection (its process or user id); nullopt when it does not know.
std::optional<std::uint32_t> askBusAbout(BusLoop& loop, const char* question, const std::string& uniqueName) {
    try {
        // This is a synchronous call to the bus driver, made on the bus thread, so it holds that
        // thread for up to 2 s.
        auto& bus = loop.proxyFor("org.freedesktop.DBus", "/org/freedesktop/DBus");
        auto call = bus.createMethodCall("org.freedesktop.DBus", question);
        call << uniqueName;
        auto reply = bus.callMethod(call, microseconds(std::chrono::milliseconds(2000)));
        std::uint32_t value = 0;
        reply >> value;
        return value;
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<int> BusConnection::processIdOf(const std::string& uniqueName) {
    std::optional<std::uint32_t> pid;
    runOnBusThread([&] { pid = askBusAbout(*loop_, "GetConnectionUnixProcessID", uniqueName); });
    if (!pid) return std::nullopt;
    // The bus reports the pid as a uint32, which is narrowed to int here.
    return static_cast<int>(*pid);
}

std::optional<std::uint32_t> BusConnection::userIdOf(const std::string& uniqueName) {
    std::optional<std::uint32_t> uid;
    runOnBusThread([&] { uid = askBusAbout(*loop_, "GetConnectionUnixUser", uniqueName); });
    return uid;
}

}  // namespace kelvane::platform::dbus
