#pragma once
// Stand-ins for what a Linux desktop provides, on a test's private bus: a notification server
// and a status-notifier watcher that record what they receive, and let the test act as the
// person (invoking a notification's action). Each serves on a connection of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dbus/bus_loop.h"

namespace kelvane::testing {

struct ReceivedNotify {
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string icon, summary, body;
    std::vector<std::string> actions;
    std::uint8_t urgency = 0;
    std::uint32_t id = 0;  // what the server answered
};

// Waits on a condition over recorded calls.
class Recording {
  public:
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
    std::mutex& mutex() { return mutex_; }
    void changed() { changed_.notify_all(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

class RecordingNotificationServer {
  public:
    explicit RecordingNotificationServer(const std::string& busAddress);
    ~RecordingNotificationServer();

    std::vector<ReceivedNotify> received();
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The person clicks a button of notification `id`, then the server closes it.
    void invokeAction(std::uint32_t id, const std::string& actionKey);

  private:
    std::shared_ptr<platform::dbus::BusLoop> loop_;
    std::unique_ptr<sdbus::IObject> object_;
    Recording recording_;
    std::vector<ReceivedNotify> received_;
    std::uint32_t nextId_ = 1;
};

class RecordingWatcher {
  public:
    explicit RecordingWatcher(const std::string& busAddress);
    ~RecordingWatcher();

    // The bus names items registered under, in order.
    std::vector<std::string> items();
    bool waitForItem(std::chrono::milliseconds limit = std::chrono::seconds(20));

  private:
    std::shared_ptr<platform::dbus::BusLoop> loop_;
    std::unique_ptr<sdbus::IObject> object_;
    Recording recording_;
    std::vector<std::string> items_;
};

}  // namespace kelvane::testing
