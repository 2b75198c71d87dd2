#pragma once
// Work queues, groups and timers in the vocabulary the agent is designed in: a main queue run
// by the main thread's loop, serial queues, one concurrent queue, groups with a completion,
// and repeating timer sources whose first firing is immediate.
//
// A Dispatcher runs either on the real clock or on a virtual one. On the virtual clock time
// stands still while any work is queued or running, and jumps to the next deadline (a timer,
// a sleeper, a timed wait) as soon as everything is idle, so a run of hours takes milliseconds
// and tests never sleep. The virtual clock moves only while the main loop runs (runMainLoop,
// runFor, drain). Blocking waits (Group::wait, Dispatcher::sleepFor, Queue::sync) are
// known to the dispatcher and count as idle while they wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvane::dispatch {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;
using Task = std::function<void()>;

class Scheduler;  // the engine behind a Dispatcher

class Queue {
  public:
    enum class Kind { Main, Serial, Concurrent };
    virtual ~Queue() = default;
    virtual const std::string& label() const = 0;
    virtual Kind kind() const = 0;
    virtual void async(Task task) = 0;
    // Runs task on the queue and waits for it. Never call it on the queue itself.
    virtual void sync(Task task) = 0;
    // True while the calling thread runs a task of this queue.
    virtual bool isCurrent() const = 0;
};
using QueuePtr = std::shared_ptr<Queue>;

class Dispatcher {
  public:
    enum class ClockMode { Real, Virtual };
    // How long a worker thread with nothing to do stays before it ends.
    static constexpr Duration kIdleWorkerLifetime = std::chrono::seconds(5);
    // workerThreads: the most worker threads at a time. They are started when work comes and end
    // when idle for idleWorkerLifetime, so an idle dispatcher holds only its timer thread.
    explicit Dispatcher(ClockMode mode = ClockMode::Real, int workerThreads = 4,
                        Duration idleWorkerLifetime = kIdleWorkerLifetime);
    ~Dispatcher();  // stops the workers; queued work is abandoned
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    ClockMode clockMode() const;
    // Wall-clock time: the real clock, or the virtual one (which starts at the real time of
    // construction and advances only by jumps).
    WallTime now() const;
    // Time since the dispatcher started, on its clock.
    Duration elapsed() const;

    QueuePtr mainQueue();
    QueuePtr makeSerialQueue(std::string label);
    QueuePtr concurrentQueue();

    // Runs main-queue tasks (and watched descriptors) on the calling thread until stop().
    void runMainLoop();
    // Runs the main loop until the clock has advanced by `d` or stop() is called.
    void runFor(Duration d);
    // Runs the main loop until nothing is queued, running or due (virtual clock: until every
    // remaining deadline lies beyond `horizon` from now).
    void drain(Duration horizon = Duration::zero());
    void stop();
    bool stopped() const;
    // Ends the worker and timer threads after the tasks they are running; queued work is
    // abandoned. Call it before destroying what queued tasks refer to.
    void shutdown();

    // Blocks the calling thread for d on the dispatcher's clock.
    void sleepFor(Duration d);

    // Calls onReadable on the main queue whenever fd is readable, until unwatchFd(fd).
    void watchFd(int fd, Task onReadable);
    void unwatchFd(int fd);

    Scheduler& scheduler() { return *scheduler_; }

  private:
    struct Queues;
    std::shared_ptr<Scheduler> scheduler_;
    std::unique_ptr<Queues> queues_;
};

class Group {
  public:
    explicit Group(Dispatcher& dispatcher);
    void enter();
    void leave();
    // Runs task on queue as a member of the group.
    void async(const QueuePtr& queue, Task task);
    // Runs completion on queue once the group is empty (at once if it is empty now).
    void notify(const QueuePtr& queue, Task completion);
    // Blocks until the group is empty.
    void wait();

    struct State;  // shared by the group's copies and its pending tasks

  private:
    std::shared_ptr<State> state_;
};

// A repeating timer. start() replaces what the timer did before; destroying it cancels it.
class TimerSource {
  public:
    explicit TimerSource(Dispatcher& dispatcher);
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // First firing after firstDelay (zero: at once), then every period (zero: once only).
    void start(const QueuePtr& queue, Duration firstDelay, Duration period, Duration leeway, Task handler);
    void cancel();
    bool running() const;

    struct State;  // shared with the firings in flight

  private:
    Dispatcher& dispatcher_;
    std::shared_ptr<State> state_;
};

}  // namespace kelvane::dispatch
