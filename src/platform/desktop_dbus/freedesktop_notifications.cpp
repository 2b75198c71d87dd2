/*
 * Shows notification requests through the desktop's notification server over D-Bus and carries the
 * person's answers back to the delegate. add() builds an Outgoing from the request and the
 * categories on the calling thread, then posts it to the bus loop. There, State::send either
 * issues Notify or parks the request while the same identifier's earlier Notify is still
 * unanswered. delivered() records the server's id and user info, then sends what was parked, using
 * that id as replaces_id. ActionInvoked and NotificationClosed look up the user info by server id
 * and post one response to the main queue.
 */
#include "platform/desktop_dbus/freedesktop_notifications.h"

#include <chrono>
#include <condition_variable>
#include <optional>

#include "platform/dbus/bus_loop.h"

namespace kelvane::platform::desktop_dbus {

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "Kelvane";
constexpr std::uint8_t kUrgencyNormal = 1, kUrgencyCritical = 2;
constexpr std::uint32_t kClosedByThePerson = 2;
constexpr const char* kServerDefaultAction = "default";  // the notification itself was clicked
constexpr auto kLastNotificationsGrace = std::chrono::seconds(1);

// Joins subtitle and body with a newline and drops either one when empty: subtitle "Drive A" with
// an empty body gives "Drive A", and both set give "Drive A\n" plus the body.
std::string bodyOf(const NotificationRequest& request) {
    if (request.subtitle.empty()) return request.body;
    if (request.body.empty()) return request.subtitle;
    return request.subtitle + "\n" + request.body;
}

}  // namespace

// What goes to the server for one request, ready to send.
struct Outgoing {
    std::string identifier;
    std::string title, body, icon;
    std::vector<std::string> actions;
    VariantMap hints;
    Dictionary userInfo;
};

// Shared with the bus thread's handlers; the proxy is made, used and dropped there only.
struct FreedesktopNotifications::State : std::enable_shared_from_this<State> {
    PostToMain post;
    LogLine log;
    std::unique_ptr<sdbus::IProxy> proxy;                     // bus thread only
    bool loggedFailure = false;                               // bus thread only
    std::map<std::string, std::optional<Outgoing>> inFlight;  // bus thread only: identifier → the next one

    std::mutex mutex;
    std::condition_variable settled;
    std::size_t unanswered = 0;                      // Notify calls without an answer yet
    std::map<std::string, std::uint32_t> serverIds;  // request identifier → the server's id
    std::map<std::uint32_t, Dictionary> userInfo;    // notifications on screen, by the server's id
    UserNotificationsDelegate* delegate = nullptr;   // main thread only

    // Bus thread: sends now, or after the answer to the drive's earlier Notify.
    void send(Outgoing outgoing) {
        if (!proxy) return;
        if (auto it = inFlight.find(outgoing.identifier); it != inFlight.end()) {
            it->second = std::move(outgoing);
            return;
        }
        // The nullopt marks a call as in flight, so a later send for this identifier lands in this
        // slot instead of issuing a second Notify.
        inFlight.emplace(outgoing.identifier, std::nullopt);
        // Zero asks the server for a new notification; an id from an earlier successful answer
        // makes the server replace that one.
        std::uint32_t replaces = 0;
        {
            std::lock_guard lock(mutex);
            if (auto it = serverIds.find(outgoing.identifier); it != serverIds.end()) replaces = it->second;
            ++unanswered;
        }
        // The -1 expiry leaves the timeout to the server, and actions alternate identifier and
        // title. The reply lambda keeps State alive through shared_from_this until the answer
        // arrives.
        proxy->callMethodAsync("Notify")
            .onInterface(kServerName)
            .withArguments(std::string(kAppName), replaces, outgoing.icon, outgoing.title, outgoing.body,
                           outgoing.actions, outgoing.hints, std::int32_t{-1})
            .uponReplyInvoke([self = shared_from_this(), identifier = outgoing.identifier,
                              info = outgoing.userInfo](const sdbus::Error* error, std::uint32_t id) {
                self->delivered(identifier, info, error, id);
            });
    }

    // Bus thread: the server's answer to a Notify.
    void delivered(const std::string& identifier, const Dictionary& info, const sdbus::Error* error,
                   std::uint32_t id) {
        if (error) {
            // Only the first failure of a run is logged; the next success clears the flag, so a
            // server that returns and then goes away again costs one more line.
            if (!loggedFailure)
                post([log = log, message = error->getMessage()] {
                    log("AGT notification not shown: " + message);
                });
            loggedFailure = true;
        } else {
            loggedFailure = false;
            std::lock_guard lock(mutex);
            serverIds[identifier] = id;
            userInfo[id] = info;
        }
        // Erasing before send is required: otherwise send would still find the identifier in
        // inFlight and park the request in its own slot, where nothing would ever send it.
        auto next = std::move(inFlight[identifier]);
        inFlight.erase(identifier);
        if (next) send(std::move(*next));
        {
            std::lock_guard lock(mutex);
            // This runs after the waiting request's send has counted itself, so unanswered never
            // touches zero between the two calls and the destructor does not stop waiting early.
            --unanswered;
        }
        settled.notify_all();
    }

    // Bus thread: the person answered notification `id`.
    void answered(std::uint32_t id, std::string action) {
        Dictionary info;
        {
            std::lock_guard lock(mutex);
            auto it = userInfo.find(id);
            if (it == userInfo.end()) return;  // not ours, or answered already
            info = std::move(it->second);
            // Erasing makes each answer single: if ActionInvoked and a person-closed
            // NotificationClosed both arrive for one id, only the first reaches the delegate.
            userInfo.erase(it);
        }
        post(
            [self = shared_from_this(), response = NotificationResponse{std::move(action), std::move(info)}] {
                if (self->delegate) self->delegate->didReceiveNotificationResponse(response);
            });
    }

    void forget(std::uint32_t id) {
        std::lock_guard lock(mutex);
        userInfo.erase(id);
    }
};

FreedesktopNotifications::FreedesktopNotifications(std::shared_ptr<dbus::BusLoop> loop, PostToMain post,
                                                   LogLine log, std::string appIcon)
    : loop_(std::move(loop)), state_(std::make_shared<State>()), appIcon_(std::move(appIcon)) {
    state_->post = std::move(post);
    state_->log = std::move(log);
    loop_->runAndWait([this] {
        auto state = state_;
        state->proxy = sdbus::createProxy(*loop_->connection, kServerName, kServerPath);
        // Signals are matched on the server's name, so nobody else can answer for the person.
        state->proxy->uponSignal("ActionInvoked")
            .onInterface(kServerName)
            .call([state](std::uint32_t id, const std::string& action) {
                state->answered(id, action == kServerDefaultAction ? kDefaultActionIdentifier : action);
            });
        state->proxy->uponSignal("NotificationClosed")
            .onInterface(kServerName)
            .call([state](std::uint32_t id, std::uint32_t reason) {
                if (reason == kClosedByThePerson)
                    state->answered(id, kDismissActionIdentifier);
                else
                    state->forget(id);  // expired or withdrawn: nobody answered
            });
        state->proxy->finishRegistration();
    });
}

FreedesktopNotifications::~FreedesktopNotifications() {
    {
        std::unique_lock lock(state_->mutex);
        // Waits for at most kLastNotificationsGrace and goes on with calls still unanswered after
        // that; the predicate also ends the wait at once when the count is already zero.
        state_->settled.wait_for(lock, kLastNotificationsGrace, [&] { return state_->unanswered == 0; });
    }
    try {
        loop_->runAndWait([state = state_] { state->proxy.reset(); });
    } catch (const std::exception&) {
        // The connection has ended already, and the proxy with it.
    }
}

void FreedesktopNotifications::setDelegate(UserNotificationsDelegate* delegate) {
    state_->delegate = delegate;
}

void FreedesktopNotifications::setCategories(std::vector<NotificationCategory> categories) {
    categories_ = std::move(categories);
}

void FreedesktopNotifications::add(NotificationRequest request) {
    // The category's actions come first. The action button uses the server's default key, so a
    // click on the notification itself answers the same way the button would.
    std::vector<std::string> actions;
    for (const auto& category : categories_)
        if (category.identifier == request.categoryIdentifier)
            for (const auto& action : category.actions) {
                actions.push_back(action.identifier);
                actions.push_back(action.title);
            }
    if (!request.actionButtonTitle.empty()) {
        actions.push_back(kServerDefaultAction);
        actions.push_back(request.actionButtonTitle);
    }
    Outgoing outgoing{request.identifier,
                      request.title,
                      bodyOf(request),
                      appIcon_,
                      std::move(actions),
                      {{"urgency", sdbus::Variant(request.critical ? kUrgencyCritical : kUrgencyNormal)},
                       {"category", sdbus::Variant(std::string("device"))}},
                      request.userInfo};
    // Only the bus thread touches the proxy and inFlight, so the send happens there, and the
    // Outgoing is moved into the task.
    loop_->post(
        [state = state_, outgoing = std::move(outgoing)]() mutable { state->send(std::move(outgoing)); });
}

}  // namespace kelvane::platform::desktop_dbus
