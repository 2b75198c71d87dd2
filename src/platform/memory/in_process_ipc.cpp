/*
 * Connects services and clients within one process with no transport in between. A listener puts
 * its service name and accept handler into the InProcessIpc registry when resumed and removes the
 * handler when destroyed. connect looks the handler up, builds the service's end of the
 * connection, and lets the handler supply the request handler that serves the client's end. Each
 * end's send calls the other side's handler directly on the sending thread; notifications are only
 * recorded.
 */
#include "platform/memory/in_process_ipc.h"

#include <atomic>

namespace kelvane::platform::memory {

namespace {

class InProcessListener : public IpcListener {
  public:
    InProcessListener(InProcessIpc& ipc, std::string serviceName)
        : ipc_(ipc), serviceName_(std::move(serviceName)) {}
    ~InProcessListener() override {
        // Only a resumed listener was registered, so only it unregisters; the InProcessIpc it
        // refers to must outlive it.
        if (resumed_) ipc_.stopListening(serviceName_);
    }
    void setAcceptHandler(AcceptHandler accept) override { accept_ = std::move(accept); }
    // The accept handler held at this moment is registered, so setAcceptHandler must come first; a
    // later one does not reach the registry.
    void resume() override {
        resumed_ = true;
        ipc_.markListening(serviceName_, accept_);
    }

  private:
    InProcessIpc& ipc_;
    std::string serviceName_;
    AcceptHandler accept_;
    bool resumed_ = false;
};

// One end of a connection: what it sends is served by the handler of the other end.
class InProcessConnection : public IpcConnection {
  public:
    InProcessConnection(InProcessPeer peer, IpcListener::RequestHandler peerServes)
        : peer_(std::move(peer)), peerServes_(std::move(peerServes)) {}
    void send(const std::string& selector, Array arguments, ReplyHandler reply) override {
        // After invalidate, or when the other side supplied no handler, a request is dropped and
        // its reply handler never called.
        if (invalid_ || !peerServes_) return;
        peerServes_(selector, arguments, std::move(reply));
    }
    // Only this end stops sending; the other end keeps working.
    void invalidate() override { invalid_ = true; }
    int processIdentifier() const override { return peer_.processIdentifier; }
    std::optional<std::string> processName() const override { return peer_.processName; }

  private:
    InProcessPeer peer_;
    IpcListener::RequestHandler peerServes_;
    std::atomic<bool> invalid_{false};
};

}  // namespace

std::unique_ptr<IpcListener> InProcessIpc::makeListener(const std::string& serviceName) {
    return std::make_unique<InProcessListener>(*this, serviceName);
}

void InProcessIpc::postNotification(const std::string& name) {
    std::lock_guard lock(mutex_);
    posted_.push_back(name);
}

std::vector<std::string> InProcessIpc::postedNotifications() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::vector<std::string> InProcessIpc::listening() const {
    std::lock_guard lock(mutex_);
    return listening_;
}

void InProcessIpc::markListening(const std::string& serviceName, IpcListener::AcceptHandler accept) {
    std::lock_guard lock(mutex_);
    listening_.push_back(serviceName);
    // A second listener under the same name replaces the first one's accept handler, while
    // listening_ keeps both entries.
    accepting_[serviceName] = std::move(accept);
}

void InProcessIpc::stopListening(const std::string& serviceName) {
    std::lock_guard lock(mutex_);
    // Only the accept handler goes; the name stays in listening_.
    accepting_.erase(serviceName);
}

std::shared_ptr<IpcConnection> InProcessIpc::connect(const std::string& serviceName,
                                                     const InProcessPeer& peer,
                                                     IpcListener::RequestHandler exported) {
    IpcListener::AcceptHandler accept;
    {
        std::lock_guard lock(mutex_);
        auto it = accepting_.find(serviceName);
        if (it == accepting_.end() || !it->second) return nullptr;
        // The handler is copied and called after the lock is released, so it may call back into
        // this InProcessIpc.
        accept = it->second;
    }
    // The service's side calls back into the client; the client's side is served by the service.
    auto serviceSide = std::make_shared<InProcessConnection>(peer, std::move(exported));
    IpcListener::RequestHandler serve;
    // The accept handler fills serve; a refusal gives nullptr, and the service's end is released.
    if (!accept(serviceSide, serve)) return nullptr;
    // The client's end carries an empty peer: only the service learns who is on the other side.
    return std::make_shared<InProcessConnection>(InProcessPeer{}, std::move(serve));
}

}  // namespace kelvane::platform::memory
