#pragma once
// The engine behind a Dispatcher: ready lists for the main thread and the worker pool, the
// timer list, the clock, and the bookkeeping that tells when everything is idle so the virtual
// clock may jump. One mutex guards it all; tasks themselves run unlocked.
//
// The worker pool grows on demand: a task posted while no worker is free starts a new one, up
// to the pool's size, and a worker that has found nothing to do for a while ends. An idle
// process therefore keeps only its main thread and the timer thread. Every worker takes the
// name of the queue whose task it runs.

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

    // maxWorkers: the most worker threads at a time; idleWorkerLifetime: how long a worker
    // waits for work before it ends (real time, whatever the clock mode).
    Scheduler(Dispatcher::ClockMode mode, int maxWorkers, Duration idleWorkerLifetime);
    ~Scheduler();
    void shutdown();

    // Something that keeps tasks of its own before it hands them over (a serial queue). Those
    // tasks may hold their holder, and through it this scheduler: at shutdown every holder is told
    // to let its tasks go, so that abandoned work leaves no cycle behind.
    class TaskHolder {
      public:
        virtual ~TaskHolder() = default;
        virtual void abandonTasks() = 0;
    };
    void registerTaskHolder(const std::shared_ptr<TaskHolder>& holder);

    Dispatcher::ClockMode mode() const { return mode_; }
    Duration elapsed() const;
    WallTime now() const;

    void postMain(Task task);
    // queueName: the name the worker running the task takes (threadNameFor of the queue's label).
    void postWorker(Task task, const std::string& queueName);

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

    struct WorkerTask {
        Task task;
        std::string queueName;
    };
    using Workers = std::list<std::thread>;

    void startWorkerLocked();
    void workerLoop(Workers::iterator self);
    void timerLoop();
    // The time up to which timers are due, once there is one; nullopt after waiting for a change
    // or ending the current run, when the timer thread must look again. Called with the lock held.
    std::optional<Duration> nextVirtualFiring(std::unique_lock<std::mutex>& lock);
    std::optional<Duration> nextRealFiring(std::unique_lock<std::mutex>& lock);
    void fireTimersDue(std::unique_lock<std::mutex>& lock, Duration current);
    void joinRetired(std::unique_lock<std::mutex>& lock);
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
    std::deque<WorkerTask> readyWorker_;
    std::multimap<Duration, TimerId> timerOrder_;
    std::map<TimerId, std::pair<Duration, Task>> timers_;
    TimerId nextTimerId_ = 1;

    int busy_ = 0;         // tasks running (and not blocked in a dispatcher-aware wait)
    int freeWorkers_ = 0;  // workers waiting for work, or started and not yet waiting
    const int maxWorkers_;
    const Duration idleWorkerLifetime_;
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
    std::vector<std::weak_ptr<TaskHolder>> taskHolders_;

    Workers workers_;  // the running workers
    Workers retired_;  // workers that ended for want of work, to be joined by the timer thread
    std::thread timerThread_;
};

}  // namespace kelvane::dispatch
