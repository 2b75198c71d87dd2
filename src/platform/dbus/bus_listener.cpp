/*
 * Serves a BusService on the bus. resume watches NameOwnerChanged, exports the service's object
 * and then claims its bus name. Each incoming call is routed by its sender's unique name to a
 * per-client record. A sender's first call builds a BusClientConnection carrying the bus's pid and
 * uid for it and asks accept_ whether to take it, which also supplies the request handler. Later
 * calls reuse that record until the sender leaves the bus. Accepted calls are matched to a service
 * method and run on the client's serial queue, and the answers return through IpcReply to the
 * BusReply.
 */
#include "platform/dbus/bus_listener.h"

#include <atomic>
#include <fstream>

namespace kelvane::platform::dbus {

namespace {

// A call back to a client waits this long for its answer before the bus reports NoReply.
constexpr auto kCallbackTimeout = std::chrono::seconds(25);

// The name a process gives itself (/proc/PID/comm); nullopt when it has gone.
std::optional<std::string> processNameOf(std::optional<int> pid) {
    if (!pid) return std::nullopt;
    // comm holds the name plus a newline, which getline drops. For a process that has exited, the
    // file does not open, getline fails, and the result is nullopt.
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) return std::nullopt;
    return name;
}

// Counts the complete types of a signature ("sa{sv}u" has three).
size_t completeTypes(const std::string& signature) {
    size_t count = 0;
    int depth = 0;
    // Tracing "sa{sv}u": s counts one. The a is skipped. { raises depth to 1, so s and v are not
    // counted. } brings depth back to 0 and counts. u counts, for a total of 3. An array is
    // counted by the element or bracket that ends it at depth 0.
    for (size_t i = 0; i < signature.size(); ++i) {
        char c = signature[i];
        if (c == '(' || c == '{') ++depth;
        if (c == ')' || c == '}') --depth;
        if (depth == 0 && c != 'a') ++count;
    }
    return count;
}

// The service's side of one caller: calls back the client's exported object by unique name.
class BusClientConnection : public IpcConnection {
  public:
    BusClientConnection(BusConnection& bus, const BusService& service, std::string peer,
                        std::optional<int> pid, std::optional<std::uint32_t> uid)
        : bus_(bus),
          service_(service),
          peer_(std::move(peer)),
          pid_(pid),
          uid_(uid),
          name_(processNameOf(pid)) {}

    // Selectors with no client method, and sends after invalidate, are dropped and reply never
    // runs. On an error, reply gets the result's empty values, since only the values are passed
    // on.
    void send(const std::string& selector, Array arguments, ReplyHandler reply) override {
        const auto* method = service_.clientMethodForSelector(selector);
        if (!method || invalid_) return;
        BusAddress to{peer_, service_.clientPath, service_.clientInterface};
        if (!reply) {
            bus_.send(to, method->member, std::move(arguments));
            return;
        }
        bus_.call(to, method->member, std::move(arguments), kCallbackTimeout,
                  [reply](BusResult result) { reply(std::move(result.values)); });
    }
    void invalidate() override { invalid_ = true; }
    int processIdentifier() const override { return pid_.value_or(-1); }
    std::optional<std::string> processName() const override { return name_; }
    std::optional<std::uint32_t> userIdentifier() const override { return uid_; }
    std::string busName() const override { return peer_; }

  private:
    // bus_ and service_ are references, so this connection must not outlive either of them.
    BusConnection& bus_;
    const BusService& service_;
    std::string peer_;
    std::optional<int> pid_;
    std::optional<std::uint32_t> uid_;
    std::optional<std::string> name_;
    // invalidate only sets this flag. Calls already posted to the bus still go out.
    std::atomic<bool> invalid_{false};
};

}  // namespace

// serve is filled in by accept_. accepted records its verdict, so a refused sender is refused on
// every later call without accept_ being asked again.
struct BusListener::Client {
    IpcListener::RequestHandler serve;
    dispatch::QueuePtr queue;
    bool accepted = false;
};

BusListener::BusListener(DbusIpc& ipc, const BusService& service, dispatch::Dispatcher& dispatcher,
                         std::function<void(const std::string&)> serviceLost)
    : ipc_(ipc), service_(service), dispatcher_(dispatcher), serviceLost_(std::move(serviceLost)) {}

// stoppedListening is called only when resume exported the object. clients_ is also touched by
// serve and by the NameOwnerChanged handler, both of which run on the bus thread, so it is cleared
// there too.
BusListener::~BusListener() {
    auto& bus = ipc_.bus();
    if (object_) ipc_.stoppedListening(service_);
    // Taken down on the bus thread, so no call is being served while the handlers go.
    bus.runOnBusThread([&] {
        if (object_) bus.unexportObject(object_);
        if (departures_) bus.unsubscribe(departures_);
        clients_.clear();
    });
}

void BusListener::resume() {
    auto& bus = ipc_.bus();
    BusInterface interface {
        service_.interface, {}, {}
    };
    for (const auto& method : service_.methods)
        interface.methods.push_back(
            {method.member, method.inSignature, method.inNames, method.outSignature, method.outNames,
             [this](BusCall call, const BusReply& reply) { serve(std::move(call), reply); }});
    for (const auto& signal : service_.signals)
        interface.signals.push_back({signal.member, signal.signature, signal.names});
    // A caller that leaves the bus is forgotten; the core keeps its own connection as long as it wants.
    departures_ = bus.subscribe({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"},
                                "NameOwnerChanged", [this](BusCall signal) {
                                    // NameOwnerChanged carries the name, the old owner and the new
                                    // owner. An empty new owner means the name has gone, and the
                                    // first argument, a unique name for a departed caller, is the
                                    // key in clients_.
                                    if (signal.arguments.size() == 3 && signal.arguments[2].stringOr() == "")
                                        clients_.erase(signal.arguments[0].stringOr());
                                });
    // The object is exported before the name is claimed, so the first call through the name finds
    // its methods ready. If the name is taken, serviceLost_ is told why and listening is not
    // called, but the object stays exported under the unique name.
    object_ = bus.exportObject(service_.path, {std::move(interface)});
    try {
        bus.requestName(service_.busName);
    } catch (const BusError& e) {
        if (serviceLost_) serviceLost_(e.what());
        return;
    }
    ipc_.listening(service_, object_);
}

BusListener::Client& BusListener::clientFor(const std::string& sender) {
    auto it = clients_.find(sender);
    if (it != clients_.end()) return *it->second;
    auto client = std::make_unique<Client>();
    // clientFor runs on the bus thread inside serve. processIdOf and userIdOf therefore run their
    // bus queries at once, each taking up to 2 s.
    client->queue = dispatcher_.makeSerialQueue(service_.busName + " " + sender);
    auto connection = std::make_shared<BusClientConnection>(
        ipc_.bus(), service_, sender, ipc_.bus().processIdOf(sender), ipc_.bus().userIdOf(sender));
    // Without accept_, every client is refused. The record is kept either way, so accept_ runs
    // once per sender until that sender leaves the bus.
    client->accepted = accept_ && accept_(connection, client->serve);
    return *clients_.emplace(sender, std::move(client)).first->second;
}

void BusListener::serve(BusCall call, const BusReply& reply) {
    auto& client = clientFor(call.sender);
    // A call is also refused when accept_ said yes but left serve empty.
    if (!client.accepted || !client.serve) {
        reply.fail("org.freedesktop.DBus.Error.AccessDenied", "the connection was not accepted");
        return;
    }
    const BusServiceMethod* method = nullptr;
    // If the service lists the same member twice, the last entry wins.
    for (const auto& m : service_.methods)
        if (m.member == call.member) method = &m;
    if (!method) {
        reply.fail("org.freedesktop.DBus.Error.UnknownMethod", "no method " + call.member);
        return;
    }
    IpcConnection::ReplyHandler answer;
    // A method with no out signature that is not answeredByService is acknowledged here. answer
    // then stays default-constructed, so serve receives no handler.
    if (method->outSignature.empty() && !method->answeredByService) {
        reply.answer({});  // an operation without a reply is acknowledged on arrival
    } else {
        answer = IpcReply(
            [reply, member = method->member, expected = completeTypes(method->outSignature)](Array values) {
                if (values.size() == expected)
                    reply.answer(std::move(values));
                else
                    reply.fail("org.freedesktop.DBus.Error.Failed", "the service has no answer to " + member);
            },
            [reply](const IpcError& error) { reply.fail(error.name, error.message); });
    }
    // The work runs off the bus thread on this client's serial queue, so one client's calls are
    // served in the order they arrived.
    client.queue->async([serve = client.serve, selector = method->selector,
                         arguments = std::move(call.arguments),
                         answer = std::move(answer)] { serve(selector, arguments, answer); });
}

}  // namespace kelvane::platform::dbus
