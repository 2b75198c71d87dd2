#pragma once
// The desktop services the agent talks to: the status item and its menu, user notifications,
// opening applications, and the widget host.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace kelvane::platform {

struct MenuItem {
    std::string title;
    std::int64_t tag = 0;
    std::string representedObject;  // e.g. the BSD name of the drive an item stands for
    bool separator = false;
    bool enabled = true;
    std::string imageName;
};

// The status item in the menu bar (system tray) with its menu.
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    virtual void setImage(const std::string& imageName, bool isTemplate, double widthPoints,
                          double heightPoints) = 0;
    virtual void setMenu(std::vector<MenuItem> items) = 0;
    virtual std::vector<MenuItem> menu() const = 0;
    // 1.0 opaque; a pulsing icon animates its opacity between the given values.
    virtual void setPulsing(bool pulsing, double fromOpacity, double toOpacity, double periodSeconds) = 0;
};

class StatusBar {
  public:
    virtual ~StatusBar() = default;
    virtual StatusItem& createStatusItem() = 0;
};

struct NotificationAction {
    std::string identifier;
    std::string title;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
};

struct NotificationRequest {
    std::string identifier;  // a request with the identifier of an earlier one replaces it
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    Dictionary userInfo;
};

class UserNotifications {
  public:
    virtual ~UserNotifications() = default;
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
    virtual void add(NotificationRequest request) = 0;
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    // Opens the application with this identifier; false when it cannot be found or opened.
    virtual bool openApplication(const std::string& bundleIdentifier) = 0;
    virtual std::vector<std::string> runningApplications() const = 0;
};

class WidgetCenter {
  public:
    virtual ~WidgetCenter() = default;
    virtual void reloadTimelines(const std::string& kind) = 0;
};

}  // namespace kelvane::platform
