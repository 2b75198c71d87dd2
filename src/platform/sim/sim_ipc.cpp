/*
 * Simulates IPC within one process. When a listener is resumed, it registers its service name's
 * accept handler with SimIpc. connect looks that handler up under the mutex and pairs two
 * SimConnection ends, whose sends go straight to the other side's request handler, synchronously
 * on the sender's thread. Posted notifications and the names of listened services are only
 * recorded for later reading.
 */
#include "platform/sim/sim_ipc.h"

#include <atomic>

namespace kelvane::platform::sim {

namespace {

class SimListener : public IpcListener {
  public:
    SimListener(SimIpc& ipc, std::string serviceName) : ipc_(ipc), serviceName_(std::move(serviceName)) {}
    ~SimListener() override {
        // Only a resumed listener was registered, so only it withdraws its accept handler; its
        // name stays in listening_.
        if (resumed_) ipc_.stopListening(serviceName_);
    }
    void setAcceptHandler(AcceptHandler accept) override { accept_ = std::move(accept); }
    void resume() override {
        resumed_ = true;
        // The handler is captured at resume, so setAcceptHandler must come before resume; SimIpc
        // never sees a handler set afterwards.
        ipc_.markListening(serviceName_, accept_);
    }

  private:
    SimIpc& ipc_;
    std::string serviceName_;
    AcceptHandler accept_;
    bool resumed_ = false;
};

// One end of a connection: what it sends is served by the handler of the other end.
class SimConnection : public IpcConnection {
  public:
    SimConnection(SimPeer peer, IpcListener::RequestHandler peerServes)
        : peer_(std::move(peer)), peerServes_(std::move(peerServes)) {}
    void send(const std::string& selector, Array arguments, ReplyHandler reply) override {
        // After invalidate, or when the other side supplied no handler, a send is dropped and its
        // reply handler is never called.
        if (invalid_ || !peerServes_) return;
        peerServes_(selector, arguments, std::move(reply));
    }
    void invalidate() override { invalid_ = true; }
    int processIdentifier() const override { return peer_.processIdentifier; }
    std::optional<std::string> processName() const override { return peer_.processName; }

  private:
    SimPeer peer_;
    IpcListener::RequestHandler peerServes_;
    std::atomic<bool> invalid_{false};
};

}  // namespace

std::unique_ptr<IpcListener> SimIpc::makeListener(const std::string& serviceName) {
    return std::make_unique<SimListener>(*this, serviceName);
}

void SimIpc::postNotification(const std::string& name) {
    std::lock_guard lock(mutex_);
    posted_.push_back(name);
}

std::vector<std::string> SimIpc::postedNotifications() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::vector<std::string> SimIpc::listening() const {
    std::lock_guard lock(mutex_);
    return listening_;
}

void SimIpc::markListening(const std::string& serviceName, IpcListener::AcceptHandler accept) {
    std::lock_guard lock(mutex_);
    listening_.push_back(serviceName);
    // A second listener for the same name replaces the first one's handler, and the name then
    // appears twice in listening_.
    accepting_[serviceName] = std::move(accept);
}

void SimIpc::stopListening(const std::string& serviceName) {
    std::lock_guard lock(mutex_);
    accepting_.erase(serviceName);
}

std::shared_ptr<IpcConnection> SimIpc::connect(const std::string& serviceName, SimPeer peer,
                                               IpcListener::RequestHandler exported) {
    IpcListener::AcceptHandler accept;
    {
        std::lock_guard lock(mutex_);
        auto it = accepting_.find(serviceName);
        // With no listener, a stopped listener or an empty accept handler, connect fails with
        // null.
        if (it == accepting_.end() || !it->second) return nullptr;
        // The handler is copied out so it runs without the mutex held and can call back into
        // SimIpc.
        accept = it->second;
    }
    // The service's side calls back into the client; the client's side is served by the service.
    auto serviceSide = std::make_shared<SimConnection>(peer, std::move(exported));
    IpcListener::RequestHandler serve;
    // accept fills serve with the service's request handler; if it refuses, connect returns null.
    if (!accept(serviceSide, serve)) return nullptr;
    // The client's end carries an empty SimPeer, so the service's process identity reads as
    // default values.
    return std::make_shared<SimConnection>(SimPeer{}, std::move(serve));
}

}  // namespace kelvane::platform::sim
