/*
 * Dispatcher forwards its clock, loop, wait and descriptor calls to a Scheduler it shares, and
 * owns one main and one concurrent queue. Group keeps a member count under the scheduler's mutex;
 * when the count falls to zero it wakes blocked waiters and posts queued completions. TimerSource
 * chains one-shot scheduler timers that re-arm themselves each period, and a generation number
 * voids firings from an earlier start() or a cancel().
 */
#include "foundation/dispatch/dispatch.h"
#include "foundation/dispatch/scheduler.h"

namespace kelvane::dispatch {

// Serial queues made later are returned to the caller and not kept here; only the main queue uses
// Kind::Main, which makes it run on the thread running the main loop.
QueuePtr makeSerialQueueOn(const std::shared_ptr<Scheduler>& scheduler, std::string label, Queue::Kind kind);
QueuePtr makeConcurrentQueueOn(const std::shared_ptr<Scheduler>& scheduler, std::string label);

struct Dispatcher::Queues {
    QueuePtr main;
    QueuePtr concurrent;
};

Dispatcher::Dispatcher(ClockMode mode, int workerThreads, Duration idleWorkerLifetime)
    : scheduler_(std::make_shared<Scheduler>(mode, workerThreads, idleWorkerLifetime)),
      queues_(std::make_unique<Queues>()) {
    // Short enough to be a worker's whole thread name (15 bytes): `top -H` shows the pool's workers
    // as "com.tsro.poolQ", beside the agent's own serial queues ("com.tsro.drvQ"…).
    queues_->main = makeSerialQueueOn(scheduler_, "com.tsro.mainQ", Queue::Kind::Main);
    queues_->concurrent = makeConcurrentQueueOn(scheduler_, "com.tsro.poolQ");
}

// Queues, groups and timers also hold the Scheduler, so it may outlive this object; shutting it
// down here still stops its threads.
Dispatcher::~Dispatcher() {
    scheduler_->shutdown();
}

Dispatcher::ClockMode Dispatcher::clockMode() const {
    return scheduler_->mode();
}
WallTime Dispatcher::now() const {
    return scheduler_->now();
}
Duration Dispatcher::elapsed() const {
    return scheduler_->elapsed();
}
QueuePtr Dispatcher::mainQueue() {
    return queues_->main;
}
QueuePtr Dispatcher::concurrentQueue() {
    return queues_->concurrent;
}

QueuePtr Dispatcher::makeSerialQueue(std::string label) {
    return makeSerialQueueOn(scheduler_, std::move(label), Queue::Kind::Serial);
}

// Duration::max as the deadline means the loop only ends on stop().
void Dispatcher::runMainLoop() {
    scheduler_->runMainLoop(Duration::max(), false);
}
void Dispatcher::runFor(Duration d) {
    // The deadline is absolute on the dispatcher's clock: runFor(2s) at elapsed 10s runs until
    // elapsed 12s.
    scheduler_->runMainLoop(scheduler_->elapsed() + d, false);
}
void Dispatcher::drain(Duration horizon) {
    scheduler_->runMainLoop(scheduler_->elapsed() + horizon, true);
}
void Dispatcher::stop() {
    scheduler_->stop();
}
void Dispatcher::shutdown() {
    scheduler_->shutdown();
}
bool Dispatcher::stopped() const {
    return scheduler_->stopped();
}
void Dispatcher::sleepFor(Duration d) {
    scheduler_->sleepFor(d);
}
void Dispatcher::watchFd(int fd, Task onReadable) {
    scheduler_->watchFd(fd, std::move(onReadable));
}
void Dispatcher::unwatchFd(int fd) {
    scheduler_->unwatchFd(fd);
}

// Groups -------------------------------------------------------------------------------------

struct Group::State {
    // Copies of a Group and its pending tasks share this state, which keeps the scheduler alive
    // for as long as any of them exists.
    std::shared_ptr<Scheduler> scheduler;
    int count = 0;
    std::vector<std::shared_ptr<Scheduler::Waiter>> waiters;
    std::vector<std::pair<QueuePtr, Task>> completions;
};

Group::Group(Dispatcher& dispatcher) : state_(std::make_shared<State>()) {
    // shared_from_this works because the Dispatcher creates its Scheduler with make_shared.
    state_->scheduler = dispatcher.scheduler().shared_from_this();
}

void Group::enter() {
    std::lock_guard lock(state_->scheduler->mutex());
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<QueuePtr, Task>> completions;
    {
        std::lock_guard lock(state_->scheduler->mutex());
        if (state_->count == 0) return;  // unbalanced leave: ignore rather than underflow
        if (--state_->count > 0) return;
        // Waiters are woken and completions taken under the lock; the completions are posted only
        // after it is released. After enter, enter, leave the count is 1 and nothing fires; the
        // second leave brings it to 0 and fires them.
        for (auto& w : state_->waiters) state_->scheduler->wakeLocked(*w);
        state_->waiters.clear();
        completions.swap(state_->completions);
    }
    for (auto& [queue, task] : completions) queue->async(std::move(task));
}

void Group::async(const QueuePtr& queue, Task task) {
    enter();
    // The copied group keeps the state alive, and leave follows the task, so the count covers the
    // task's whole run.
    queue->async([group = *this, task = std::move(task)]() mutable {
        task();
        group.leave();
    });
}

void Group::notify(const QueuePtr& queue, Task completion) {
    {
        std::lock_guard lock(state_->scheduler->mutex());
        // The check and the append share leave's lock, so a completion cannot be added after the
        // last leave and then never run.
        if (state_->count > 0) {
            state_->completions.emplace_back(queue, std::move(completion));
            return;
        }
    }
    queue->async(std::move(completion));
}

void Group::wait() {
    std::unique_lock lock(state_->scheduler->mutex());
    // The waiter is registered under the lock leave takes, so the group cannot empty between the
    // check and the registration unnoticed.
    if (state_->count == 0) return;
    auto waiter = std::make_shared<Scheduler::Waiter>();
    state_->waiters.push_back(waiter);
    state_->scheduler->block(lock, *waiter);
}

// Timers -------------------------------------------------------------------------------------

struct TimerSource::State {
    std::shared_ptr<Scheduler> scheduler;
    std::uint64_t generation = 0;  // bumped by start() and cancel(): older firings are void
    // Zero means no timer is scheduled; cancel() only cancels a non-zero id.
    Scheduler::TimerId pending = 0;
    bool running = false;
};

namespace {

// Declared ahead because arm and timerFiring call each other.
Task timerFiring(const std::shared_ptr<TimerSource::State>& state, std::uint64_t generation,
                 Duration deadline, Duration period, const QueuePtr& queue,
                 const std::shared_ptr<Task>& handler);

void arm(const std::shared_ptr<TimerSource::State>& state, std::uint64_t generation, Duration deadline,
         Duration period, const QueuePtr& queue, const std::shared_ptr<Task>& handler) {
    auto id = state->scheduler->scheduleAt(deadline,
                                           timerFiring(state, generation, deadline, period, queue, handler));
    std::lock_guard lock(state->scheduler->mutex());
    // scheduleAt runs without the lock. If cancel() or start() bumps the generation in between,
    // the id is not stored, and the firing voids itself by its generation check.
    if (state->generation == generation) state->pending = id;
}

Task timerFiring(const std::shared_ptr<TimerSource::State>& state, std::uint64_t generation,
                 Duration deadline, Duration period, const QueuePtr& queue,
                 const std::shared_ptr<Task>& handler) {
    return [=] {
        {
            std::lock_guard lock(state->scheduler->mutex());
            if (state->generation != generation) return;
        }
        // Re-arm from the planned deadline, not from now, so the period does not drift.
        if (period > Duration::zero()) arm(state, generation, deadline + period, period, queue, handler);
        // The generation is checked again on the queue, because cancel() may come between posting
        // and running.
        queue->async([state, generation, handler] {
            {
                std::lock_guard lock(state->scheduler->mutex());
                if (state->generation != generation) return;
            }
            (*handler)();
        });
    };
}

}  // namespace

TimerSource::TimerSource(Dispatcher& dispatcher)
    : dispatcher_(dispatcher), state_(std::make_shared<State>()) {
    state_->scheduler = dispatcher.scheduler().shared_from_this();
}

TimerSource::~TimerSource() {
    cancel();
}

void TimerSource::start(const QueuePtr& queue, Duration firstDelay, Duration period, Duration /*leeway*/,
                        Task handler) {
    // Leeway is accepted for the callers' sake; firings are as punctual as the clock allows.
    cancel();
    std::uint64_t generation;
    {
        std::lock_guard lock(state_->scheduler->mutex());
        generation = state_->generation;
        state_->running = true;
    }
    // The deadline is absolute: at elapsed 100s with firstDelay 0 and period 60s, firings come at
    // 100s, 160s, 220s. Every firing shares one handler through the shared_ptr.
    arm(state_, generation, dispatcher_.elapsed() + firstDelay, period, queue,
        std::make_shared<Task>(std::move(handler)));
}

void TimerSource::cancel() {
    Scheduler::TimerId pending;
    {
        std::lock_guard lock(state_->scheduler->mutex());
        // Bumping the generation voids every firing in flight; the scheduler timer is then
        // cancelled outside the lock.
        ++state_->generation;
        state_->running = false;
        pending = state_->pending;
        state_->pending = 0;
    }
    if (pending) state_->scheduler->cancelTimer(pending);
}

bool TimerSource::running() const {
    std::lock_guard lock(state_->scheduler->mutex());
    return state_->running;
}

}  // namespace kelvane::dispatch
