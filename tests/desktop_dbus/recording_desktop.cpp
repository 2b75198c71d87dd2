/*
 * Puts a notification server and a status-notifier watcher on a private bus, each on a BusLoop of
 * its own whose connection requests the well-known name before the loop starts. Each object is
 * created, registered and reset inside runAndWait on its loop. The handlers append to their
 * vectors under the Recording mutex and then notify, so received(), items() and the waiting
 * helpers on the test thread see every call. Destructors reset the object before they stop the
 * loop.
 */
#include "recording_desktop.h"

#include <tuple>

namespace kelvane::testing {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The name is requested before the loop starts.
std::shared_ptr<platform::dbus::BusLoop> startLoop(const std::string& address, const std::string& name) {
    auto loop =
        std::make_shared<platform::dbus::BusLoop>(sdbus::createSessionBusConnectionWithAddress(address));
    loop->connection->requestName(name);
    loop->start();
    return loop;
}

}  // namespace

// wait_for with a predicate checks the condition under the mutex, first and after each notify. It
// returns false if the limit passes with the condition still false. Conditions must read only data
// guarded by this mutex.
bool Recording::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, condition);
}

RecordingNotificationServer::RecordingNotificationServer(const std::string& busAddress)
    : loop_(startLoop(busAddress, kNotifications)) {
    loop_->runAndWait([this] {
        object_ = sdbus::createObject(*loop_->connection, "/org/freedesktop/Notifications");
        object_->registerMethod("Notify")
            .onInterface(kNotifications)
            .implementedAs([this](const std::string& appName, std::uint32_t replacesId,
                                  const std::string& icon, const std::string& summary,
                                  const std::string& body, const std::vector<std::string>& actions,
                                  const std::map<std::string, sdbus::Variant>& hints, std::int32_t) {
                // The id is filled in below; urgency stays 0 unless the urgency hint is sent.
                ReceivedNotify n{appName, replacesId, icon, summary, body, actions, 0, 0};
                if (auto it = hints.find("urgency"); it != hints.end())
                    n.urgency = it->second.get<std::uint8_t>();
                {
                    std::lock_guard lock(recording_.mutex());
                    // A replacing call keeps its id, and a new call takes the next counter value.
                    // For example, two new calls answer 1 and 2, and a third with replacesId 1
                    // answers 1.
                    n.id = n.replacesId != 0 ? n.replacesId : nextId_++;
                    received_.push_back(n);
                }
                // Waiters are woken only after the lock is released and the call is recorded.
                recording_.changed();
                return n.id;
            });
        object_->registerMethod("GetCapabilities").onInterface(kNotifications).implementedAs([] {
            return std::vector<std::string>{"actions", "body"};
        });
        object_->registerMethod("GetServerInformation").onInterface(kNotifications).implementedAs([] {
            return std::make_tuple(std::string("recorder"), std::string("kelvane tests"), std::string("1"),
                                   std::string("1.2"));
        });
        // Closing is accepted and ignored, and no NotificationClosed signal is sent for it.
        object_->registerMethod("CloseNotification")
            .onInterface(kNotifications)
            .implementedAs([](std::uint32_t) {});
        object_->registerSignal("ActionInvoked")
            .onInterface(kNotifications)
            .withParameters<std::uint32_t, std::string>();
        object_->registerSignal("NotificationClosed")
            .onInterface(kNotifications)
            .withParameters<std::uint32_t, std::uint32_t>();
        object_->finishRegistration();
    });
}

RecordingNotificationServer::~RecordingNotificationServer() {
    // The object is reset on its loop before the loop stops, so no handler runs against a
    // destroyed object.
    loop_->runAndWait([this] { object_.reset(); });
    loop_->stop();
}

std::vector<ReceivedNotify> RecordingNotificationServer::received() {
    std::lock_guard lock(recording_.mutex());
    return received_;
}

bool RecordingNotificationServer::waitForCount(std::size_t count, std::chrono::milliseconds limit) {
    // waitUntil holds the recording mutex while the lambda reads received_.
    return recording_.waitUntil([&] { return received_.size() >= count; }, limit);
}

void RecordingNotificationServer::invokeAction(std::uint32_t id, const std::string& actionKey) {
    loop_->runAndWait([&] {
        // ActionInvoked goes first, then NotificationClosed with reason 3, in that order.
        object_->emitSignal("ActionInvoked").onInterface(kNotifications).withArguments(id, actionKey);
        object_->emitSignal("NotificationClosed")
            .onInterface(kNotifications)
            .withArguments(id, std::uint32_t{3});
    });
}

RecordingWatcher::RecordingWatcher(const std::string& busAddress) : loop_(startLoop(busAddress, kWatcher)) {
    loop_->runAndWait([this] {
        object_ = sdbus::createObject(*loop_->connection, "/StatusNotifierWatcher");
        object_->registerMethod("RegisterStatusNotifierItem")
            .onInterface(kWatcher)
            .implementedAs([this](const std::string& service) {
                {
                    std::lock_guard lock(recording_.mutex());
                    // Services are kept in registration order, with duplicates as they come.
                    items_.push_back(service);
                }
                recording_.changed();
            });
        object_->registerMethod("RegisterStatusNotifierHost")
            .onInterface(kWatcher)
            .implementedAs([](const std::string&) {});
        object_->registerProperty("RegisteredStatusNotifierItems").onInterface(kWatcher).withGetter([this] {
            std::lock_guard lock(recording_.mutex());
            return items_;
        });
        // A host is always reported as registered, so the agent treats this bus as having a tray.
        object_->registerProperty("IsStatusNotifierHostRegistered").onInterface(kWatcher).withGetter([] {
            return true;
        });
        object_->registerProperty("ProtocolVersion").onInterface(kWatcher).withGetter([] {
            return std::int32_t{0};
        });
        object_->finishRegistration();
    });
}

RecordingWatcher::~RecordingWatcher() {
    loop_->runAndWait([this] { object_.reset(); });
    loop_->stop();
}

std::vector<std::string> RecordingWatcher::items() {
    std::lock_guard lock(recording_.mutex());
    return items_;
}

bool RecordingWatcher::waitForItem(std::chrono::milliseconds limit) {
    return recording_.waitUntil([&] { return !items_.empty(); }, limit);
}

}  // namespace kelvane::testing
