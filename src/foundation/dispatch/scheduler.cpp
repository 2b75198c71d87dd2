/*
 * Runs a dispatcher's work on three kinds of thread: main-thread tasks run by runMainLoop between
 * polls of an eventfd and watched descriptors, worker tasks run by a pool that grows on demand,
 * and timer callbacks run by a dedicated timer thread. All state sits under mutex_, and every task
 * or callback runs with it released. busy_ and freeWorkers_ let idleLocked tell when nothing can
 * progress, which is the only time the virtual clock may jump to the next deadline. The timer
 * thread also ends each main-loop run by setting exitLoop_ and waking the main thread through the
 * eventfd.
 */
#include "foundation/dispatch/scheduler.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/dispatch/thread_name.h"

namespace kelvane::dispatch {

namespace {
// Saved and restored around each task in runTask, so a task that runs another scheduler's task
// inline still reports inTask correctly afterwards.
thread_local const Scheduler* tl_runningFor = nullptr;
thread_local std::string tl_threadName;  // the name this thread was last given

// Skips the system call when the name is unchanged, so a worker running several tasks of one queue
// in a row names itself once.
void takeName(const std::string& name) {
    if (name == tl_threadName) return;
    nameCurrentThread(name);
    tl_threadName = name;
}
}  // namespace

Scheduler::Scheduler(Dispatcher::ClockMode mode, int maxWorkers, Duration idleWorkerLifetime)
    : mode_(mode),
      steadyStart_(std::chrono::steady_clock::now()),
      wallStart_(std::chrono::system_clock::now()),
      maxWorkers_(std::max(1, maxWorkers)),
      idleWorkerLifetime_(idleWorkerLifetime) {
    // The eventfd counter adds up any number of wakes, and one read in pollOnce clears them all.
    // If creation fails, wakeFd_ stays negative and wakeMainLocked does nothing.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerThread_ = std::thread([this] {
        takeName("dispatch.timer");
        timerLoop();
    });
}

Scheduler::~Scheduler() {
    shutdown();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Only the first call proceeds, because shutdown_ is checked and set under the lock. Notifying all
// three condition variables lets every loop and blocked waiter see the flag.
void Scheduler::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return;
        shutdown_ = true;
        wakeMainLocked();
    }
    workerCv_.notify_all();
    timerCv_.notify_all();
    waiterCv_.notify_all();
    // The timer thread first: it may be joining retired workers itself. After it no thread
    // moves workers between the lists any more.
    if (timerThread_.joinable()) timerThread_.join();
    // Workers are joined unlocked because each one needs mutex_ to leave its wait and return.
    Workers workers;
    {
        std::lock_guard lock(mutex_);
        workers.splice(workers.end(), workers_);
        workers.splice(workers.end(), retired_);
    }
    for (auto& t : workers)
        if (t.joinable()) t.join();
    // Abandoned work may hold queues that hold this scheduler: drop it to break the cycle.
    std::deque<Task> main;
    std::deque<WorkerTask> worker;
    std::map<TimerId, std::pair<Duration, Task>> timers;
    std::vector<std::weak_ptr<TaskHolder>> holders;
    {
        std::lock_guard lock(mutex_);
        main.swap(readyMain_);
        worker.swap(readyWorker_);
        timers.swap(timers_);
        timerOrder_.clear();
        watched_.clear();
        holders.swap(taskHolders_);
    }
    for (const auto& weak : holders)
        if (const auto holder = weak.lock()) holder->abandonTasks();
}

void Scheduler::registerTaskHolder(const std::shared_ptr<TaskHolder>& holder) {
    {
        std::lock_guard lock(mutex_);
        if (!shutdown_) {
            // Expired holders are pruned on each registration, so the list holds only live holders
            // plus the newest.
            std::erase_if(taskHolders_,
                          [](const std::weak_ptr<TaskHolder>& known) { return known.expired(); });
            taskHolders_.push_back(holder);
            return;
        }
    }
    holder->abandonTasks();
}

// In virtual mode, the timer thread writes virtualElapsed_, hence the lock. now() adds this to
// wallStart_, so wall time follows the virtual clock as well: 5 s virtual elapsed gives wallStart_
// + 5 s.
Duration Scheduler::elapsed() const {
    if (mode_ == Dispatcher::ClockMode::Virtual) {
        std::lock_guard lock(mutex_);
        return virtualElapsed_;
    }
    return std::chrono::steady_clock::now() - steadyStart_;
}

WallTime Scheduler::now() const {
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(elapsed());
}

bool Scheduler::inTask() const {
    return tl_runningFor == this;
}

void Scheduler::runTask(Task& task) {
    auto previous = tl_runningFor;
    tl_runningFor = this;
    task();
    tl_runningFor = previous;
}

// Wakes the timer thread so it re-evaluates deadlines, idleness and the run's end after any state
// change.
void Scheduler::changedLocked() {
    timerCv_.notify_all();
}

void Scheduler::wakeMainLocked() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void Scheduler::postMain(Task task) {
    std::lock_guard lock(mutex_);
    if (shutdown_) return;
    readyMain_.push_back(std::move(task));
    wakeMainLocked();
    changedLocked();
}

void Scheduler::postWorker(Task task, const std::string& queueName) {
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) return;
        readyWorker_.push_back({std::move(task), queueName});
        // A worker is started only when queued work outnumbers free workers and the pool is below
        // its size. Example: one free worker with two tasks queued and 3 of 4 workers running
        // gives 1 < 2 and 3 < 4, so a fourth worker starts.
        if (freeWorkers_ < static_cast<int>(readyWorker_.size()) &&
            static_cast<int>(workers_.size()) < maxWorkers_)
            startWorkerLocked();
        changedLocked();
    }
    workerCv_.notify_one();
}

void Scheduler::startWorkerLocked() {
    // A worker that has not reached its first wait yet is free all the same: counting it busy
    // would let queued work look unrunnable and the virtual clock jump past it.
    ++freeWorkers_;
    // The entry is placed first to get a stable list iterator. The worker later splices itself
    // into retired_ through it, and splicing keeps std::list iterators valid.
    auto self = workers_.emplace(workers_.end());
    // The new thread waits for the mutex held here, so it never sees its own entry unset.
    *self = std::thread([this, self] { workerLoop(self); });
}

// Deadlines are absolute durations since start, on the scheduler's own clock. Equal deadlines are
// kept in insertion order by the multimap, so they fire in id order.
Scheduler::TimerId Scheduler::scheduleAt(Duration deadline, Task fire) {
    std::lock_guard lock(mutex_);
    auto id = nextTimerId_++;
    timers_.emplace(id, std::make_pair(deadline, std::move(fire)));
    timerOrder_.emplace(deadline, id);
    changedLocked();
    return id;
}

void Scheduler::cancelTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Several timers may share a deadline, so the id is searched only within that deadline's
    // range.
    auto range = timerOrder_.equal_range(it->second.first);
    for (auto o = range.first; o != range.second; ++o) {
        if (o->second == id) {
            timerOrder_.erase(o);
            break;
        }
    }
    timers_.erase(it);
    changedLocked();
}

Duration Scheduler::nextDeadlineLocked() const {
    return timerOrder_.empty() ? Duration::max() : timerOrder_.begin()->first;
}

bool Scheduler::mainMayRunLocked() const {
    return mainRunning_ && !mainBlocked_ && !exitLoop_ && !stopRequested_;
}

// Idle means nothing can progress without time moving: no running task, no queued worker task that
// a free worker could take, and no main task the running main loop could take.
bool Scheduler::idleLocked() const {
    if (busy_ > 0) return false;
    if (!readyWorker_.empty() && freeWorkers_ > 0) return false;
    if (!readyMain_.empty() && mainMayRunLocked()) return false;
    return true;
}

void Scheduler::block(std::unique_lock<std::mutex>& lock, Waiter& waiter) {
    if (waiter.woken) return;
    // Only a thread running a task leaves the busy count while it waits. This lets the virtual
    // clock advance, for example, to the deadline of the very timer the thread sleeps on.
    waiter.counted = inTask();
    const bool onMain = mainRunning_ && std::this_thread::get_id() == mainThread_;
    if (waiter.counted) {
        --busy_;
        if (onMain) mainBlocked_ = true;
        changedLocked();
    }
    waiterCv_.wait(lock, [&] { return waiter.woken || shutdown_; });
    if (onMain) mainBlocked_ = false;
    // When the wait ends through shutdown rather than a wake, nobody re-counted this thread, so it
    // does that itself.
    if (!waiter.woken && waiter.counted) ++busy_;
}

void Scheduler::wakeLocked(Waiter& waiter) {
    if (waiter.woken) return;
    waiter.woken = true;
    // The waker re-counts the thread while still holding the lock, so idleLocked never sees a gap
    // between the wake and the thread resuming.
    if (waiter.counted) ++busy_;
    waiterCv_.notify_all();
}

void Scheduler::sleepFor(Duration d) {
    auto waiter = std::make_shared<Waiter>();
    auto self = shared_from_this();
    // The callback holds the waiter and the scheduler by shared_ptr, so both outlive an early
    // return through shutdown.
    auto id = scheduleAt(elapsed() + d, [self, waiter] {
        std::lock_guard lock(self->mutex_);
        self->wakeLocked(*waiter);
    });
    std::unique_lock lock(mutex_);
    block(lock, *waiter);
    lock.unlock();
    // Only a sleep ended by shutdown still has its timer pending.
    if (!waiter->woken) cancelTimer(id);
}

void Scheduler::workerLoop(Workers::iterator self) {
    std::unique_lock lock(mutex_);
    while (true) {
        const bool work =
            workerCv_.wait_for(lock, idleWorkerLifetime_, [&] { return shutdown_ || !readyWorker_.empty(); });
        // The thread stops being free in every outcome. After a task it becomes free again below.
        --freeWorkers_;
        if (shutdown_) return;
        if (!work) {
            // Nothing to do for a while: the thread ends, and the timer thread joins it.
            retired_.splice(retired_.end(), workers_, self);
            changedLocked();
            return;
        }
        WorkerTask next = std::move(readyWorker_.front());
        readyWorker_.pop_front();
        ++busy_;
        lock.unlock();
        takeName(next.queueName);
        runTask(next.task);
        next.task = nullptr;  // captured state dies outside the lock
        lock.lock();
        --busy_;
        ++freeWorkers_;
        changedLocked();
    }
}

// Joins may wait, so the lock is released meanwhile and the list is taken out first.
void Scheduler::joinRetired(std::unique_lock<std::mutex>& lock) {
    Workers retired;
    retired.splice(retired.end(), retired_);
    lock.unlock();
    for (auto& t : retired) t.join();
    lock.lock();
}

void Scheduler::timerLoop() {
    std::unique_lock lock(mutex_);
    while (!shutdown_) {
        // Retired workers are joined before timers are handled. The continue re-checks shutdown_.
        if (!retired_.empty()) {
            joinRetired(lock);
            continue;
        }
        const auto due =
            mode_ == Dispatcher::ClockMode::Virtual ? nextVirtualFiring(lock) : nextRealFiring(lock);
        if (due) fireTimersDue(lock, *due);
    }
}

std::optional<Duration> Scheduler::nextVirtualFiring(std::unique_lock<std::mutex>& lock) {
    // Virtual time moves only while someone runs the main loop: between runs a test or tool
    // arranges its next step without the clock racing ahead.
    if (!mainRunning_ || !idleLocked()) {
        timerCv_.wait(lock);
        return std::nullopt;
    }
    const auto next = nextDeadlineLocked();
    // Example: elapsed 2 s, next deadline 5 s, limit 10 s gives elapsed 5 s, and timers due by 5 s
    // fire. With a next deadline of 12 s, a limited run sets elapsed to 10 s and ends, while a
    // drain ends without moving the clock.
    if (next > limit_ || next == Duration::max()) {
        // Nothing left to fire within the run: a run with a limit ends at it, a drain ends now.
        const bool loopActive = mainRunning_ && !exitLoop_;
        if (loopActive && (limit_ != Duration::max() || stopWhenIdle_)) {
            if (!stopWhenIdle_) virtualElapsed_ = std::max(virtualElapsed_, limit_);
            exitLoop_ = true;
            wakeMainLocked();
        }
        timerCv_.wait(lock);
        return std::nullopt;
    }
    // std::max keeps the clock from moving back when a deadline is already past.
    virtualElapsed_ = std::max(virtualElapsed_, next);
    return virtualElapsed_;
}

std::optional<Duration> Scheduler::nextRealFiring(std::unique_lock<std::mutex>& lock) {
    const auto next = nextDeadlineLocked();
    const auto now = Duration(std::chrono::steady_clock::now() - steadyStart_);
    const bool loopActive = mainRunning_ && !exitLoop_;
    // The run ends at its limit, or, for a drain, once idle with no timer due within the limit.
    if (loopActive && (now >= limit_ || (stopWhenIdle_ && idleLocked() && next > limit_))) {
        exitLoop_ = true;
        wakeMainLocked();
        return std::nullopt;
    }
    // wait_for can return early on any change, and nullopt makes the caller look again.
    const auto wakeAt = std::min(next, loopActive ? limit_ : Duration::max());
    if (wakeAt == Duration::max()) {
        timerCv_.wait(lock);
        return std::nullopt;
    }
    if (wakeAt > now) {
        timerCv_.wait_for(lock, wakeAt - now);
        return std::nullopt;
    }
    // Woken for the run's limit, not for a timer: the loop ends at the next look.
    if (next > now) return std::nullopt;
    return now;
}

void Scheduler::fireTimersDue(std::unique_lock<std::mutex>& lock, Duration current) {
    // Everything due, in deadline order, fired unlocked.
    std::vector<Task> due;
    while (!timerOrder_.empty() && timerOrder_.begin()->first <= current) {
        auto id = timerOrder_.begin()->second;
        timerOrder_.erase(timerOrder_.begin());
        auto it = timers_.find(id);
        due.push_back(std::move(it->second.second));
        timers_.erase(it);
    }
    // Counting the callbacks as busy keeps the virtual clock still while they post work.
    ++busy_;
    lock.unlock();
    for (auto& fire : due) fire();
    // Callbacks are destroyed before relocking.
    due.clear();
    lock.lock();
    --busy_;
}

void Scheduler::pollOnce() {
    std::vector<pollfd> fds;
    {
        std::lock_guard lock(mutex_);
        fds.push_back({wakeFd_, POLLIN, 0});
        for (const auto& [fd, task] : watched_) fds.push_back({fd, POLLIN, 0});
    }
    // Blocks with no timeout: only the eventfd or a watched descriptor ends the wait.
    if (::poll(fds.data(), fds.size(), -1) <= 0) return;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        // Reading resets the eventfd counter to zero, so the next poll blocks again.
        [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
    }
    std::lock_guard lock(mutex_);
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto it = watched_.find(fds[i].fd);
        // The task is copied, not moved, so the descriptor stays watched and is posted again on
        // each readable poll. A descriptor unwatched after the snapshot is skipped by find.
        if (it != watched_.end()) readyMain_.push_back(it->second);
    }
}

void Scheduler::runMainLoop(Duration limit, bool stopWhenIdle) {
    std::unique_lock lock(mutex_);
    mainRunning_ = true;
    mainThread_ = std::this_thread::get_id();
    exitLoop_ = false;
    limit_ = limit;
    stopWhenIdle_ = stopWhenIdle;
    changedLocked();
    // stopRequested_ ends this and every later run, exitLoop_ ends only this one, and shutdown_
    // ends everything.
    while (!stopRequested_ && !exitLoop_ && !shutdown_) {
        if (!readyMain_.empty()) {
            Task task = std::move(readyMain_.front());
            readyMain_.pop_front();
            ++busy_;
            lock.unlock();
            runTask(task);
            task = nullptr;
            lock.lock();
            --busy_;
            changedLocked();
            continue;
        }
        lock.unlock();
        pollOnce();
        lock.lock();
    }
    // Clearing mainRunning_ and the limit keeps the virtual clock from moving between runs.
    mainRunning_ = false;
    exitLoop_ = false;
    limit_ = Duration::max();
    stopWhenIdle_ = false;
    changedLocked();
}

void Scheduler::stop() {
    std::lock_guard lock(mutex_);
    // This flag is never cleared here, so later runMainLoop calls return at once.
    stopRequested_ = true;
    wakeMainLocked();
    changedLocked();
}

bool Scheduler::stopped() const {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

void Scheduler::watchFd(int fd, Task onReadable) {
    std::lock_guard lock(mutex_);
    // A second watch of the same descriptor replaces its task. The wake makes a blocked poll
    // rebuild its descriptor set.
    watched_[fd] = std::move(onReadable);
    wakeMainLocked();
}

void Scheduler::unwatchFd(int fd) {
    std::lock_guard lock(mutex_);
    watched_.erase(fd);
    wakeMainLocked();
}

}  // namespace kelvane::dispatch
