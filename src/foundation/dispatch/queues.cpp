#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "foundation/dispatch/dispatch.h"
#include "foundation/dispatch/scheduler.h"
#include "foundation/dispatch/thread_name.h"

namespace kelvane::dispatch {

namespace {

thread_local std::vector<const Queue*> tl_queues;

struct CurrentQueue {
    explicit CurrentQueue(const Queue* q) { tl_queues.push_back(q); }
    ~CurrentQueue() { tl_queues.pop_back(); }
};

bool runningOn(const Queue* q) {
    return std::find(tl_queues.begin(), tl_queues.end(), q) != tl_queues.end();
}

// Runs task on queue and blocks the caller (as a dispatcher-aware wait) until it has run.
void syncVia(Queue& queue, const std::shared_ptr<Scheduler>& scheduler, Task task) {
    if (queue.isCurrent()) {  // waiting for ourselves would never end: run in place
        task();
        return;
    }
    auto waiter = std::make_shared<Scheduler::Waiter>();
    queue.async([scheduler, waiter, task = std::move(task)] {
        task();
        std::lock_guard lock(scheduler->mutex());
        scheduler->wakeLocked(*waiter);
    });
    std::unique_lock lock(scheduler->mutex());
    scheduler->block(lock, *waiter);
}

// Serial queues (and the main queue, which is the serial queue of the main thread): tasks run
// one at a time in order. A runner takes one task per turn and hands the thread back, so a busy
// queue does not starve the others.
class SerialQueue : public Queue,
                    public Scheduler::TaskHolder,
                    public std::enable_shared_from_this<SerialQueue> {
  public:
    SerialQueue(std::shared_ptr<Scheduler> scheduler, std::string label, Kind kind)
        : scheduler_(std::move(scheduler)),
          label_(std::move(label)),
          threadName_(threadNameFor(label_)),
          kind_(kind) {}

    const std::string& label() const override { return label_; }
    Kind kind() const override { return kind_; }
    bool isCurrent() const override { return runningOn(this); }

    void async(Task task) override {
        bool schedule = false;
        Task refused;  // let go outside the lock: its captures may post to this queue again
        {
            std::lock_guard lock(mutex_);
            if (abandoned_) {
                refused = std::move(task);
            } else {
                pending_.push_back(std::move(task));
                if (!scheduled_) scheduled_ = schedule = true;
            }
        }
        if (schedule) postRunner();
    }

    // The scheduler has shut down: nothing here will run any more.
    void abandonTasks() override {
        std::deque<Task> dropped;
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        dropped.swap(pending_);
    }

    void sync(Task task) override { syncVia(*this, scheduler_, std::move(task)); }

  private:
    void postRunner() {
        auto self = shared_from_this();
        auto runner = [self] { self->runOne(); };
        if (kind_ == Kind::Main)
            scheduler_->postMain(runner);
        else
            scheduler_->postWorker(runner, threadName_);
    }

    void runOne() {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {  // abandoned while this runner waited
                scheduled_ = false;
                return;
            }
            task = std::move(pending_.front());
            pending_.pop_front();
        }
        {
            CurrentQueue current(this);
            task();
            task = nullptr;
        }
        bool more;
        {
            std::lock_guard lock(mutex_);
            more = !pending_.empty();
            if (!more) scheduled_ = false;
        }
        if (more) postRunner();
    }

    std::shared_ptr<Scheduler> scheduler_;
    std::string label_;
    std::string threadName_;
    Kind kind_;
    std::mutex mutex_;
    std::deque<Task> pending_;
    bool scheduled_ = false;
    bool abandoned_ = false;
};

class ConcurrentQueue : public Queue, public std::enable_shared_from_this<ConcurrentQueue> {
  public:
    ConcurrentQueue(std::shared_ptr<Scheduler> scheduler, std::string label)
        : scheduler_(std::move(scheduler)), label_(std::move(label)), threadName_(threadNameFor(label_)) {}

    const std::string& label() const override { return label_; }
    Kind kind() const override { return Kind::Concurrent; }
    bool isCurrent() const override { return runningOn(this); }

    void async(Task task) override {
        auto self = shared_from_this();
        scheduler_->postWorker(
            [self, task = std::move(task)] {
                CurrentQueue current(self.get());
                task();
            },
            threadName_);
    }

    void sync(Task task) override { syncVia(*this, scheduler_, std::move(task)); }

  private:
    std::shared_ptr<Scheduler> scheduler_;
    std::string label_;
    std::string threadName_;
};

}  // namespace

QueuePtr makeSerialQueueOn(const std::shared_ptr<Scheduler>& scheduler, std::string label, Queue::Kind kind) {
    auto queue = std::make_shared<SerialQueue>(scheduler, std::move(label), kind);
    scheduler->registerTaskHolder(queue);
    return queue;
}

QueuePtr makeConcurrentQueueOn(const std::shared_ptr<Scheduler>& scheduler, std::string label) {
    return std::make_shared<ConcurrentQueue>(scheduler, std::move(label));
}

}  // namespace kelvane::dispatch
