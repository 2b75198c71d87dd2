#include "platform/sim/sim_ipc.h"

namespace kelvane::platform::sim {

namespace {

class SimListener : public IpcListener {
  public:
    SimListener(SimIpc& ipc, std::string serviceName) : ipc_(ipc), serviceName_(std::move(serviceName)) {}
    void setAcceptHandler(AcceptHandler accept) override { accept_ = std::move(accept); }
    void resume() override { ipc_.markListening(serviceName_); }

  private:
    SimIpc& ipc_;
    std::string serviceName_;
    AcceptHandler accept_;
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

void SimIpc::markListening(const std::string& serviceName) {
    std::lock_guard lock(mutex_);
    listening_.push_back(serviceName);
}

}  // namespace kelvane::platform::sim
