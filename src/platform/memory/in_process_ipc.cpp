#include "platform/memory/in_process_ipc.h"

namespace kelvane::platform::memory {

namespace {

class InProcessListener : public IpcListener {
  public:
    InProcessListener(InProcessIpc& ipc, std::string serviceName)
        : ipc_(ipc), serviceName_(std::move(serviceName)) {}
    void setAcceptHandler(AcceptHandler accept) override { accept_ = std::move(accept); }
    void resume() override { ipc_.markListening(serviceName_); }

  private:
    InProcessIpc& ipc_;
    std::string serviceName_;
    AcceptHandler accept_;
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

void InProcessIpc::markListening(const std::string& serviceName) {
    std::lock_guard lock(mutex_);
    listening_.push_back(serviceName);
}

}  // namespace kelvane::platform::memory
