/*
 * Tests the dispatcher: virtual time, serial queues, groups, timers, file-descriptor watching on
 * the main loop, shutdown letting go of queued work, and worker threads that are created with
 * work, leave when idle and take their queue's name. In virtual mode runFor and drain move the
 * clock to the next due timer instead of sleeping, and the clock does not move while a task runs,
 * which makes timer firings exact. Real-mode tests run on actual threads, observed by name through
 * /proc/self/task.
 */
#include "foundation/dispatch/dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace kelvane::dispatch {
namespace {

using namespace std::chrono_literals;

// Truncates to whole seconds, so the firing times compare as plain second counts.
std::chrono::seconds secondsOf(Duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d);
}

TEST(VirtualClockTest, RepeatingTimerFiresAtOnceThenEveryPeriod) {
    Dispatcher d(Dispatcher::ClockMode::Virtual);
    auto queue = d.makeSerialQueue("q");
    std::mutex m;
    std::vector<std::chrono::seconds> firings;
    TimerSource timer(d);
    // First firing at 0 s, then every 300 s; within 901 s that gives 0, 300, 600 and 900.
    timer.start(queue, 0s, 300s, 1ms, [&] {
        std::lock_guard lock(m);
        firings.push_back(secondsOf(d.elapsed()));
    });
    auto realStart = std::chrono::steady_clock::now();
    d.runFor(901s);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s) << "virtual time must not sleep";
    EXPECT_EQ(firings, (std::vector<std::chrono::seconds>{0s, 300s, 600s, 900s}));
    EXPECT_EQ(secondsOf(d.elapsed()), 901s);
}

TEST(VirtualClockTest, BlockingSleepOnMainThreadAdvancesTimeWithoutDeadlock) {
    Dispatcher d(Dispatcher::ClockMode::Virtual);
    std::vector<std::string> order;
    d.mainQueue()->async([&] {
        order.push_back("sleep");
        // In virtual mode sleeping on the main queue moves the clock 500 ms forward instead of
        // blocking the loop that would move it; the second task runs only after this one returns.
        d.sleepFor(500ms);
        order.push_back(
            "woke at " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d.elapsed()).count()));
    });
    d.mainQueue()->async([&] { order.push_back("next"); });
    d.drain(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"sleep", "woke at 500", "next"}));
}

TEST(VirtualClockTest, TimeStandsStillWhileWorkRuns) {
    Dispatcher d(Dispatcher::ClockMode::Virtual);
    auto queue = d.makeSerialQueue("q");
    Duration seenBefore{}, seenAfter{};
    TimerSource far(d);
    far.start(queue, 100s, 0s, 1ms, [] {});
    queue->async([&] {
        seenBefore = d.elapsed();
        // a long computation: the pending 100 s timer must not be fired meanwhile
        std::this_thread::sleep_for(50ms);
        seenAfter = d.elapsed();
    });
    d.drain();
    // The real 50 ms sleep does not move virtual time, so elapsed is still zero after it.
    EXPECT_EQ(seenBefore, seenAfter);
    EXPECT_EQ(seenAfter, Duration::zero());
}

TEST(DispatchTest, SerialQueueKeepsOrderAndGroupCompletesAfterAll) {
    Dispatcher d(Dispatcher::ClockMode::Virtual);
    auto queue = d.makeSerialQueue("com.example.q");
    Group group(d);
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) group.async(queue, [&order, i] { order.push_back(i); });
    bool done = false;
    // The notification runs on the main queue after all 50 tasks and stops the loop, which lets
    // runMainLoop return.
    group.notify(d.mainQueue(), [&] {
        done = order.size() == 50;
        d.stop();
    });
    d.runMainLoop();
    EXPECT_TRUE(done);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// Work a serial queue still holds when the dispatcher shuts down may hold that queue itself
// (a task that posts its next step to its own queue). Such work must be let go, or the queue,
// its tasks and the scheduler outlive everything as a cycle.
TEST(DispatchTest, WorkLeftAtShutdownLetsGoOfItsQueue) {
    Dispatcher d(Dispatcher::ClockMode::Real);
    std::weak_ptr<Queue> waiting;
    std::promise<void> started, release;
    {
        auto queue = d.makeSerialQueue("com.example.waiting");
        waiting = queue;
        // The first task blocks until released, so the second task, which owns a copy of the
        // queue, is still waiting when shutdown begins.
        queue->async([&started, released = release.get_future().share()] {
            started.set_value();
            released.wait();
        });
        // This task keeps the queue alive: queue, task and queue form a cycle unless shutdown
        // drops the task.
        queue->async([queue] {});
    }
    started.get_future().wait();
    // Shutdown runs on another thread because it waits for the blocked task, which only this
    // thread can release.
    std::thread stopper([&] { d.shutdown(); });
    std::this_thread::sleep_for(50ms);  // the shutdown is waiting for the running task by now
    release.set_value();
    stopper.join();
    EXPECT_TRUE(waiting.expired());

    auto late = d.makeSerialQueue("com.example.late");
    std::weak_ptr<Queue> lateQueue = late;
    // The task holds the last other reference to the queue; once it is dropped at posting time,
    // resetting late leaves nothing.
    late->async([late] {});
    late.reset();
    EXPECT_TRUE(lateQueue.expired()) << "a task posted after the shutdown is let go at once";
}

TEST(DispatchTest, GroupWaitAndSyncFromAnyThread) {
    Dispatcher d(Dispatcher::ClockMode::Real);
    auto queue = d.makeSerialQueue("q");
    Group group(d);
    std::atomic<int> count = 0;
    for (int i = 0; i < 10; ++i) group.async(d.concurrentQueue(), [&] { ++count; });
    group.wait();
    EXPECT_EQ(count.load(), 10);
    int value = 0;
    queue->sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
    bool current = false;
    // The inner sync targets the queue already running the outer one.
    queue->sync([&] { queue->sync([&] { current = queue->isCurrent(); }); });
    EXPECT_TRUE(current) << "sync onto the running queue runs in place instead of deadlocking";
}

TEST(DispatchTest, StartingATimerReplacesThePreviousAndCancelStopsIt) {
    Dispatcher d(Dispatcher::ClockMode::Virtual);
    auto queue = d.makeSerialQueue("q");
    std::atomic<int> first = 0, second = 0;
    TimerSource timer(d);
    timer.start(queue, 0s, 10s, 1ms, [&] { ++first; });
    d.runFor(25s);  // 0, 10, 20
    timer.start(queue, 0s, 10s, 1ms, [&] { ++second; });
    // The second timer starts at 25 s and fires at 25 and 35 before the clock reaches 40 s.
    d.runFor(15s);  // 25, 35
    timer.cancel();
    d.runFor(100s);
    EXPECT_EQ(first.load(), 3);
    EXPECT_EQ(second.load(), 2);
    EXPECT_FALSE(timer.running());
}

TEST(DispatchTest, MainLoopWatchesFileDescriptors) {
    Dispatcher d(Dispatcher::ClockMode::Real);
    // A write adds to the eventfd's counter and makes it readable; the read then returns the
    // 8-byte count 5.
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint64_t got = 0;
    d.watchFd(fd, [&] {
        [[maybe_unused]] auto n = ::read(fd, &got, sizeof got);
        d.stop();
    });
    // The write comes from a pool thread, so the readable descriptor must wake the main loop from
    // outside it.
    d.concurrentQueue()->async([fd] {
        std::uint64_t five = 5;
        [[maybe_unused]] auto n = ::write(fd, &five, sizeof five);
    });
    d.runMainLoop();
    EXPECT_EQ(got, 5u);
    d.unwatchFd(fd);
    ::close(fd);
}

TEST(DispatchTest, RealClockRunForEnds) {
    Dispatcher d(Dispatcher::ClockMode::Real);
    d.runFor(20ms);
    EXPECT_GE(d.elapsed(), 20ms);
}

// Threads of this process that carry the name (the kernel's view, /proc/self/task/*/comm). Counted
// by name, since a test runner or a sanitizer may start threads of its own.
std::size_t threadsNamed(const std::string& name) {
    // Counts threads whose comm file holds exactly the name; a thread that ends mid-scan just
    // fails to open and is not counted.
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

// Polls every 10 ms for up to 10 s, for states that threads reach with some delay.
bool eventuallyTrue(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(DispatchThreadsTest, WorkersComeWithWorkAndGoWhenIdle) {
    // The later checks rely on 4 as the largest number of workers and on idle workers ending
    // within the 10 s polls.
    Dispatcher d(Dispatcher::ClockMode::Real, 4, 100ms);
    const std::string workerName = "com.tsro.poolQ";  // the concurrent queue's
    EXPECT_TRUE(eventuallyTrue([] { return threadsNamed("dispatch.timer") == 1; }));
    EXPECT_EQ(threadsNamed(workerName), 0u) << "no worker while nothing is queued";

    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    bool release = false;
    // Six tasks that block until released: four occupy every worker while two stay queued.
    for (int i = 0; i < 6; ++i) {
        d.concurrentQueue()->async([&] {
            std::unique_lock lock(m);
            ++running;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    }
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return running == 4; }));
    }
    EXPECT_EQ(threadsNamed(workerName), 4u) << "no more workers than the pool's size";
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return running == 6; })) << "queued work still runs";
    }
    // Polled rather than checked once, since workers end only after their idle wait.
    EXPECT_TRUE(eventuallyTrue([&] { return threadsNamed(workerName) == 0; }))
        << "idle workers end; " << threadsNamed(workerName) << " left";
    EXPECT_EQ(threadsNamed("dispatch.timer"), 1u);

    std::atomic<bool> ranAgain{false};
    // Serial-queue work also needs a worker, so the pool has to start one again.
    d.makeSerialQueue("again")->async([&] { ranAgain = true; });
    EXPECT_TRUE(eventuallyTrue([&] { return ranAgain.load(); })) << "a pool that shrank grows again";
}

// Names longer than the 15 bytes a Linux thread name holds lose leading dotted parts, then are cut
// at a character boundary: "com.x.Überprüfung-über" drops "com.x.", and cutting "Überprüfung-über"
// (19 bytes) at 15 would split the second "ü", leaving "Überprüfung-" (14 bytes).
TEST(DispatchThreadsTest, AThreadTakesTheNameOfTheQueueWhoseWorkItRuns) {
    const struct {
        const char* label;
        const char* threadName;
    } cases[] = {
        {"com.tsro.drvQ", "com.tsro.drvQ"},
        {"com.tessaro.report_Q2", "report_Q2"},
        {"com.tessaro.kelvane.eventq", "kelvane.eventq"},
        {"a-label-without-any-dots", "a-label-without"},
        {"com.x.Überprüfung-über", "Überprüfung-"},  // not cut inside a character
    };
    // A single worker thread runs every queue's work.
    Dispatcher d(Dispatcher::ClockMode::Real, 1);
    for (const auto& c : cases) {
        // 16 bytes: the longest thread name plus its terminating zero.
        char name[16] = "";
        d.makeSerialQueue(c.label)->sync([&] { ::pthread_getname_np(::pthread_self(), name, sizeof name); });
        EXPECT_STREQ(name, c.threadName) << c.label;
    }
}

}  // namespace
}  // namespace kelvane::dispatch
