#pragma once
// SIGINT and SIGTERM end the agent whatever its queues are doing. The first signal asks the
// main loop to stop, so the run ends as orderly as a --run-for does. If the run has not ended
// a grace period later (a drive that never answers, a task that does not return), or a second
// signal comes, the process ends at once with status 128 + the signal's number: a service
// manager's stop must never wait on our queues.

#include <chrono>
#include <functional>
#include <thread>

namespace kelvane::agentapp {

class TerminationWatch {
  public:
    // signalFd: a signalfd for the termination signals, which every thread keeps blocked.
    // requestStop is called on the watch's own thread.
    TerminationWatch(int signalFd, std::function<void()> requestStop, std::chrono::milliseconds grace);
    // The run has ended: stop watching (a signal still pending stays for the caller).
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

  private:
    void watch();

    int signalFd_;
    int wakeFd_;
    std::function<void()> requestStop_;
    std::chrono::milliseconds grace_;
    std::thread thread_;
};

}  // namespace kelvane::agentapp
