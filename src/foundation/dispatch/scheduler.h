#pragma once
// The engine behind a Dispatcher: ready lists for the main thread and the worker pool, the
// timer list, the clock, and the bookkeeping that tells when everything is idle so the virtual
// clock may jump. One mutex guards it all; tasks themselves run unlocked.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/dispatch/dispatch.h"

namespace kelvane::dispatch {

class Scheduler : public std::enable_shared_from_this<Scheduler> {
  public:
    // A thread blocked in a dispatcher-aware wait. The waker marks it woken and, when the wait
    // took the thread out of the busy count, puts it back at once, so that no jump of the
    // virtual clock can slip in between the wake-up and the thread running again.
    struct Waiter {
        bool woken = false;
        bool counted = false;
    };

    Scheduler(Dispatcher::ClockMode mode, int workers);
    ~Scheduler();
    void shutdown();

    Dispatcher::ClockMode mode() const { return mode_; }
    Duration elapsed() const;
    WallTime now() const;

    void postMain(Task task);
    void postWorker(Task task);

    using TimerId = std::uint64_t;
    // fire runs on the timer thread, unlocked; it must only post work or wake waiters.
    TimerId scheduleAt(Duration deadline, Task fire);
    void cancelTimer(TimerId id);

    std::mutex& mutex() { return mutex_; }
    void block(std::unique_lock<std::mutex>& lock, Waiter& waiter);
    void wakeLocked(Waiter& waiter);
    void sleepFor(Duration d);

    // Main loop control.
    void runMainLoop(Duration limit, bool stopWhenIdle);
    void stop();
    bool stopped() const;
    void watchFd(int fd, Task onReadable);
    void unwatchFd(int fd);

    // Whether the calling thread is running one of this scheduler's tasks.
    bool inTask() const;

  private:
    struct Timer {
        Duration deadline;
        Task fire;
    };

    void workerLoop();
    void timerLoop();
    void runTask(Task& task);
    bool idleLocked() const;
    bool mainMayRunLocked() const;
    void wakeMainLocked();
    void changedLocked();
    Duration nextDeadlineLocked() const;
    void pollOnce();

    const Dispatcher::ClockMode mode_;
    const std::chrono::steady_clock::time_point steadyStart_;
    const WallTime wallStart_;
    Duration virtualElapsed_{0};

    mutable std::mutex mutex_;
    std::condition_variable workerCv_;
    std::condition_variable timerCv_;
    std::condition_variable waiterCv_;

    std::deque<Task> readyMain_;
    std::deque<Task> readyWorker_;
    std::multimap<Duration, TimerId> timerOrder_;
    std::map<TimerId, std::pair<Duration, Task>> timers_;
    TimerId nextTimerId_ = 1;

    int busy_ = 0;         // tasks running (and not blocked in a dispatcher-aware wait)
    int freeWorkers_ = 0;  // workers waiting for work
    bool mainRunning_ = false;
    bool mainBlocked_ = false;
    std::thread::id mainThread_;
    bool shutdown_ = false;
    bool stopRequested_ = false;  // stop(): the loop ends and stays ended
    bool exitLoop_ = false;       // the current runFor/drain has reached its end
    bool stopWhenIdle_ = false;
    Duration limit_ = Duration::max();

    int wakeFd_ = -1;
    std::map<int, Task> watched_;

    std::vector<std::thread> workers_;
    std::thread timerThread_;
};

}  // namespace kelvane::dispatch
