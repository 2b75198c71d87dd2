#include "platform/sim/sim_desktop.h"

#include <algorithm>

namespace kelvane::platform::sim {

// The two size arguments are ignored; only the image name and the template flag are kept.
void SimStatusItem::setImage(const std::string& imageName, bool isTemplate, double, double) {
    std::lock_guard lock(mutex_);
    imageName_ = imageName;
    template_ = isTemplate;
}

std::string SimStatusItem::imageName() const {
    std::lock_guard lock(mutex_);
    return imageName_;
}

bool SimStatusItem::isTemplate() const {
    std::lock_guard lock(mutex_);
    return template_;
}

void SimStatusItem::setMenu(std::vector<MenuItem> items) {
    std::lock_guard lock(mutex_);
    menu_ = std::move(items);
}

std::vector<MenuItem> SimStatusItem::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

void SimStatusItem::setMenuDelegate(StatusMenuDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

StatusMenuDelegate* SimStatusItem::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void SimStatusItem::addOverlay(StatusItemOverlay overlay) {
    std::lock_guard lock(mutex_);
    overlays_.push_back(std::move(overlay));
}

void SimStatusItem::removeOverlays() {
    std::lock_guard lock(mutex_);
    overlays_.clear();
}

std::vector<StatusItemOverlay> SimStatusItem::overlays() const {
    std::lock_guard lock(mutex_);
    return overlays_;
}

std::uint64_t SimStatusItem::modifierFlags() const {
    std::lock_guard lock(mutex_);
    return modifierFlags_;
}

void SimStatusItem::setMenuObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

bool SimStatusItem::hasMenuObserver() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(observer_);
}

// Only counts the refreshes for tests; the menu itself is unchanged.
void SimStatusItem::refreshOpenMenu() {
    std::lock_guard lock(mutex_);
    ++refreshes_;
}

int SimStatusItem::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

// delegate() takes and releases the lock, so the delegate runs unlocked and may call back into the
// item; with no delegate, nothing happens.
void SimStatusItem::open() {
    if (auto d = delegate()) d->menuWillOpen();
}

void SimStatusItem::close() {
    if (auto d = delegate()) d->menuDidClose();
}

void SimStatusItem::highlight(std::int32_t itemId) {
    if (auto d = delegate()) d->menuWillHighlightItem(itemId);
}

void SimStatusItem::choose(std::int32_t itemId) {
    if (auto d = delegate()) d->menuItemChosen(itemId);
}

// The flags are stored before the observer runs, so an observer that reads modifierFlags sees the
// new value.
void SimStatusItem::holdModifiers(std::uint64_t flags) {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        modifierFlags_ = flags;
        observer = observer_;
    }
    if (observer) observer();
}

// Each call makes a new item that replaces the one held before.
StatusItem& SimStatusBar::createStatusItem() {
    item_ = std::make_unique<SimStatusItem>();
    return *item_;
}

void SimNotifications::setDelegate(UserNotificationsDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void SimNotifications::setCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

// delivered keeps every request in order; shown keeps one per identifier, so a repeat replaces the
// earlier one at its position.
void SimNotifications::add(NotificationRequest request) {
    std::lock_guard lock(mutex_);
    delivered_.push_back(request);
    auto same = std::find_if(shown_.begin(), shown_.end(),
                             [&](const auto& shown) { return shown.identifier == request.identifier; });
    if (same == shown_.end())
        shown_.push_back(std::move(request));
    else
        *same = std::move(request);
}

std::vector<NotificationCategory> SimNotifications::categories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

std::vector<NotificationRequest> SimNotifications::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::vector<NotificationRequest> SimNotifications::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

// Answers only a notification that is still shown, and removes it from shown but not from
// delivered. It returns false for an unknown identifier, for example on a second response to the
// same notification.
bool SimNotifications::respond(const std::string& identifier, const std::string& actionIdentifier) {
    UserNotificationsDelegate* delegate = nullptr;
    NotificationResponse response;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(shown_.begin(), shown_.end(),
                               [&](const auto& shown) { return shown.identifier == identifier; });
        if (it == shown_.end()) return false;
        response = {actionIdentifier, it->userInfo};
        shown_.erase(it);
        delegate = delegate_;
    }
    // The delegate is called after the lock is released.
    if (delegate) delegate->didReceiveNotificationResponse(response);
    return true;
}

std::optional<std::string> SimWorkspace::urlForApplication(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    if (!installed_.contains(bundleIdentifier)) return std::nullopt;
    const auto dot = bundleIdentifier.rfind('.');
    return "file:///Applications/" + bundleIdentifier.substr(dot == std::string::npos ? 0 : dot + 1) +
           ".app/";
}

// Each successful open is recorded, repeats included, and marks the application as running; an
// application that is not installed is refused.
bool SimWorkspace::openApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    if (!installed_.contains(bundleIdentifier)) return false;
    opened_.push_back(bundleIdentifier);
    running_.insert(bundleIdentifier);
    return true;
}

bool SimWorkspace::isApplicationRunning(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    return running_.contains(bundleIdentifier);
}

void SimWorkspace::setRunning(const std::string& bundleIdentifier, bool running) {
    std::lock_guard lock(mutex_);
    if (running)
        running_.insert(bundleIdentifier);
    else
        running_.erase(bundleIdentifier);
}

std::vector<std::string> SimWorkspace::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// Records each reload in order, duplicates included.
void SimWidgetCenter::reloadTimelines(const std::string& kind) {
    std::lock_guard lock(mutex_);
    reloads_.push_back(kind);
}

std::vector<std::string> SimWidgetCenter::reloads() const {
    std::lock_guard lock(mutex_);
    return reloads_;
}

}  // namespace kelvane::platform::sim
