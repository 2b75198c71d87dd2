#pragma once
// The bus thread behind a BusConnection: it owns the sd-bus connection and everything made on
// it (objects, proxies, match slots, calls waiting for their answer) and is the only thread
// that touches them. Other threads hand it work through post(); an eventfd wakes its poll.

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dbus/bus_connection.h"

namespace kelvane::platform::dbus {

struct BusLoop : std::enable_shared_from_this<BusLoop> {
    explicit BusLoop(std::unique_ptr<sdbus::IConnection> connection);
    ~BusLoop();

    void start();
    // Ends the thread after the task it runs and destroys what lives on the connection.
    void stop();

    // Queues work for the bus thread; false when the loop has stopped (the work is dropped).
    bool post(std::function<void()> task);
    // Runs task on the bus thread and waits (inline when already there).
    void runAndWait(const std::function<void()>& task);
    bool onBusThread() const { return std::this_thread::get_id() == thread.get_id(); }

    // Bus-thread only from here on.
    BusReply takeCall(sdbus::MethodCall call);
    void answerCall(std::uint64_t id, const BusResult& result);
    sdbus::IProxy& proxyFor(const std::string& destination, const std::string& path);

    std::unique_ptr<sdbus::IConnection> connection;
    std::map<std::uint64_t, std::unique_ptr<sdbus::IObject>> objects;
    std::map<std::uint64_t, sdbus::Slot> subscriptions;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;
    std::map<std::uint64_t, sdbus::MethodCall> pendingCalls;
    std::uint64_t nextId = 1;

  private:
    void run();
    void runPostedTasks();

    std::thread thread;
    int wakeFd = -1;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    bool stopped = false;
};

// Shared by the copies of one BusReply; answers with an error when the last copy goes unanswered.
struct BusReply::State {
    std::weak_ptr<BusLoop> loop;
    std::uint64_t id = 0;
    std::mutex mutex;
    bool answered = false;
    ~State();
    void finish(BusResult result);
};

}  // namespace kelvane::platform::dbus
