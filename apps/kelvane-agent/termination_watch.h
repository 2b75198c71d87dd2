#pragma once
// SIGINT and SIGTERM end the agent whatever its queues are doing. The first signal asks the
// main loop to stop, so the run ends as orderly as a --run-for does. If the run has not ended
// a grace period later (a drive that never answers, a task that does not return), or a second
// signal comes, the process ends at once with status 128 + the signal's number: a service
// manager's stop must never wait on our queues.
//
// No thread of its own: the signals are taken by a handler on whichever thread the kernel
// picks (the main thread, the only one that does not block them), the grace period is a
// kernel timer on the monotonic clock whose expiry is another signal, and the stop request
// reaches the main loop through an eventfd it watches. The handlers only write, arm the timer
// and end the process, all safe in a signal handler, so a hung queue cannot hold them up.

#include <chrono>

#include "foundation/dispatch/dispatch.h"

namespace kelvane::agentapp {

// Blocks SIGINT and SIGTERM on the calling thread. Call it before any other thread starts, so
// that every thread started from here on blocks them too; a TerminationWatch takes them back.
void blockTerminationSignals();

class TerminationWatch {
  public:
    // Takes SIGINT and SIGTERM on the calling (main) thread from now on. One at a time.
    TerminationWatch(dispatch::Dispatcher& dispatcher, std::chrono::milliseconds grace);
    // The run has ended: the signals are blocked again (one still coming stays pending for
    // the process's end) and the grace timer is disarmed.
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

  private:
    dispatch::Dispatcher& dispatcher_;
};

}  // namespace kelvane::agentapp
