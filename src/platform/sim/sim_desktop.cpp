#include "platform/sim/sim_desktop.h"

namespace kelvane::platform::sim {

void SimStatusItem::setImage(const std::string& imageName, bool isTemplate, double widthPoints,
                             double heightPoints) {
    std::lock_guard lock(mutex_);
    imageName_ = imageName;
    template_ = isTemplate;
    width_ = widthPoints;
    height_ = heightPoints;
}

void SimStatusItem::setMenu(std::vector<MenuItem> items) {
    std::lock_guard lock(mutex_);
    menu_ = std::move(items);
}

std::vector<MenuItem> SimStatusItem::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

void SimStatusItem::setPulsing(bool pulsing, double, double, double) {
    std::lock_guard lock(mutex_);
    pulsing_ = pulsing;
}

std::string SimStatusItem::imageName() const {
    std::lock_guard lock(mutex_);
    return imageName_;
}

bool SimStatusItem::pulsing() const {
    std::lock_guard lock(mutex_);
    return pulsing_;
}

std::string SimStatusItem::renderText() const {
    std::lock_guard lock(mutex_);
    std::string out = "[" + imageName_ + (pulsing_ ? ", pulsing" : "") + "]\n";
    for (const auto& item : menu_) out += item.separator ? "  ----\n" : "  " + item.title + "\n";
    return out;
}

StatusItem& SimStatusBar::createStatusItem() {
    item_ = std::make_unique<SimStatusItem>();
    return *item_;
}

void SimNotifications::setCategories(std::vector<NotificationCategory> categories) {
    std::lock_guard lock(mutex_);
    categories_ = std::move(categories);
}

void SimNotifications::add(NotificationRequest request) {
    std::lock_guard lock(mutex_);
    delivered_.push_back(std::move(request));
}

std::vector<NotificationCategory> SimNotifications::categories() const {
    std::lock_guard lock(mutex_);
    return categories_;
}

std::vector<NotificationRequest> SimNotifications::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

bool SimWorkspace::openApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    if (!installed_.contains(bundleIdentifier)) return false;
    opened_.push_back(bundleIdentifier);
    return true;
}

std::vector<std::string> SimWorkspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> SimWorkspace::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void SimWidgetCenter::reloadTimelines(const std::string& kind) {
    std::lock_guard lock(mutex_);
    reloads_.push_back(kind);
}

std::vector<std::string> SimWidgetCenter::reloads() const {
    std::lock_guard lock(mutex_);
    return reloads_;
}

}  // namespace kelvane::platform::sim
