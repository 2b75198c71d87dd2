/*
 * Keeps desktop services in memory and records their calls for later inspection. Each class guards
 * its fields with its own mutex and returns copies from its getters, so a test may read them from
 * any thread. The calls that reach the program's delegate or observer (the status item's open,
 * close, highlight, choose and holdModifiers, and the notifications' respond) take what they need
 * under the lock and call after releasing it, so the callee can call back into the same object.
 * The status bar owns at most one item at a time.
 */
#include "platform/memory/desktop_recorders.h"

#include <algorithm>

namespace kelvane::platform::memory {

// Width and height are ignored; only the name and template flag are kept.
void RecordingStatusItem::setImage(const std::string& imageName, bool isTemplate, double, double) {
    std::lock_guard lock(mutex_);
    imageName_ = imageName;
    template_ = isTemplate;
}

std::string RecordingStatusItem::imageName() const {
    std::lock_guard lock(mutex_);
    return imageName_;
}

bool RecordingStatusItem::isTemplate() const {
    std::lock_guard lock(mutex_);
    return template_;
}

void RecordingStatusItem::setMenu(std::vector<MenuItem> items) {
    std::lock_guard lock(mutex_);
    menu_ = std::move(items);
}

std::vector<MenuItem> RecordingStatusItem::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

void RecordingStatusItem::setMenuDelegate(StatusMenuDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

StatusMenuDelegate* RecordingStatusItem::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void RecordingStatusItem::addOverlay(StatusItemOverlay overlay) {
    std::lock_guard lock(mutex_);
    overlays_.push_back(std::move(overlay));
}

void RecordingStatusItem::removeOverlays() {
    std::lock_guard lock(mutex_);
    overlays_.clear();
}

std::vector<StatusItemOverlay> RecordingStatusItem::overlays() const {
    std::lock_guard lock(mutex_);
    return overlays_;
}

std::uint64_t RecordingStatusItem::modifierFlags() const {
    std::lock_guard lock(mutex_);
    return modifierFlags_;
}

void RecordingStatusItem::setMenuObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

bool RecordingStatusItem::hasMenuObserver() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(observer_);
}

void RecordingStatusItem::refreshOpenMenu() {
    std::lock_guard lock(mutex_);
    ++refreshes_;
}

int RecordingStatusItem::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

// delegate() takes and releases the lock, so menuWillOpen runs unlocked and may call setMenu or
// refreshOpenMenu on this item without deadlocking.
void RecordingStatusItem::open() {
    if (auto d = delegate()) d->menuWillOpen();
}

void RecordingStatusItem::close() {
    if (auto d = delegate()) d->menuDidClose();
}

// Does nothing while no delegate is set, as do open, close and choose.
void RecordingStatusItem::highlight(std::int32_t itemId) {
    if (auto d = delegate()) d->menuWillHighlightItem(itemId);
}

void RecordingStatusItem::choose(std::int32_t itemId) {
    if (auto d = delegate()) d->menuItemChosen(itemId);
}

// The flags replace the previous value rather than adding to it; the observer is copied under the
// lock and invoked after it is released.
void RecordingStatusItem::holdModifiers(std::uint64_t flags) {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        modifierFlags_ = flags;
        observer = observer_;
    }
    if (observer) observer();
}

StatusItem& RecordingStatusBar::createStatusItem() {
    // A second call replaces and destroys the earlier item, so a reference from an earlier call
    // must not be used afterwards.
    item_ = std::make_unique<RecordingStatusItem>();
    return *item_;
}

void RecordingNotifications::setDelegate(UserNotificationsDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void RecordingNotifications::setCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

void RecordingNotifications::add(NotificationRequest request) {
    std::lock_guard lock(mutex_);
    // Every request is copied into delivered_ before being moved into shown_.
    delivered_.push_back(request);
    auto same = std::find_if(shown_.begin(), shown_.end(),
                             [&](const auto& shown) { return shown.identifier == request.identifier; });
    // Adding A, B and then A2 with A's identifier leaves delivered A, B, A2 and shown A2, B: the
    // replacement keeps the earlier one's place.
    if (same == shown_.end())
        shown_.push_back(std::move(request));
    else
        *same = std::move(request);
}

std::vector<NotificationCategory> RecordingNotifications::categories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

std::vector<NotificationRequest> RecordingNotifications::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<NotificationRequest> RecordingNotifications::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

bool RecordingNotifications::respond(const std::string& identifier, const std::string& actionIdentifier) {
    UserNotificationsDelegate* delegate = nullptr;
    NotificationResponse response;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(shown_.begin(), shown_.end(),
                               [&](const auto& shown) { return shown.identifier == identifier; });
        if (it == shown_.end()) return false;
        // The response carries the chosen action and the shown request's userInfo; the
        // notification leaves the screen, so a second respond with the same identifier returns
        // false.
        response = {actionIdentifier, it->userInfo};
        shown_.erase(it);
        delegate = delegate_;
    }
    // The delegate is called outside the lock; with no delegate the notification is still removed
    // and true returned.
    if (delegate) delegate->didReceiveNotificationResponse(response);
    return true;
}

std::optional<std::string> RecordingWorkspace::urlForApplication(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    if (!installed_.contains(bundleIdentifier)) return std::nullopt;
    const auto dot = bundleIdentifier.rfind('.');
    return "file:///Applications/" + bundleIdentifier.substr(dot == std::string::npos ? 0 : dot + 1) +
           ".app/";
}

bool RecordingWorkspace::openApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    // An application that is not installed is neither recorded nor marked running.
    if (!installed_.contains(bundleIdentifier)) return false;
    // Every successful call is recorded, so opening one application twice lists it twice, while
    // running_ holds it once.
    opened_.push_back(bundleIdentifier);
    running_.insert(bundleIdentifier);
    return true;
}

bool RecordingWorkspace::isApplicationRunning(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    return running_.contains(bundleIdentifier);
}

void RecordingWorkspace::setRunning(const std::string& bundleIdentifier, bool running) {
    std::lock_guard lock(mutex_);
    // installed_ is not checked, so an identifier that is not installed can still be marked
    // running.
    if (running)
        running_.insert(bundleIdentifier);
    else
        running_.erase(bundleIdentifier);
}

std::vector<std::string> RecordingWorkspace::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void RecordingWidgetCenter::reloadTimelines(const std::string& kind) {
    std::lock_guard lock(mutex_);
    // Every reload is kept in call order, repeats included.
    reloads_.push_back(kind);
}

std::vector<std::string> RecordingWidgetCenter::reloads() const {
    std::lock_guard lock(mutex_);
    return reloads_;
}

}  // namespace kelvane::platform::memory
