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

// One entry of the status menu as the desktop draws it. The agent keeps its own richer model
// (tags, the drive each item stands for) and hands the desktop this picture of it.
struct MenuItem {
    std::int32_t id = 0;  // names the item in the desktop's events; unique within one menu, > 0
    std::string title;
    std::string imageName;  // an icon name, empty for none
    bool separator = false;
    bool enabled = true;
    bool hidden = false;
    std::vector<MenuItem> submenu;
};

// What a person does with the status menu. Calls arrive on the main queue.
class StatusMenuDelegate {
  public:
    virtual ~StatusMenuDelegate() = default;
    virtual void menuWillOpen() = 0;
    virtual void menuDidClose() = 0;
    // The pointer rests on an item (0: on none).
    virtual void menuWillHighlightItem(std::int32_t itemId) = 0;
    virtual void menuItemChosen(std::int32_t itemId) = 0;
};

// The opacity animation of an image laid over the status item's icon.
struct PulseAnimation {
    double fromOpacity = 0.1;
    double toOpacity = 0.9;
    double durationSeconds = 0.9;
    bool autoreverses = true;
    bool repeatsForever = true;
};

struct StatusItemOverlay {
    std::string imageName;
    PulseAnimation animation;
};

// Bits of modifierFlags(): the keys a person holds down.
inline constexpr std::uint64_t kOptionKeyMask = 0x80000;  // Option, or Alt on a PC keyboard

// The status item in the menu bar (system tray) with its menu.
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    virtual void setImage(const std::string& imageName, bool isTemplate, double widthPoints,
                          double heightPoints) = 0;
    virtual std::string imageName() const = 0;

    // Replaces the whole menu; a menu on screen shows the new one.
    virtual void setMenu(std::vector<MenuItem> items) = 0;
    virtual std::vector<MenuItem> menu() const = 0;
    virtual void setMenuDelegate(StatusMenuDelegate* delegate) = 0;

    // Images laid over the icon (a pulsing warning is one); removing them shows the icon again.
    virtual void addOverlay(StatusItemOverlay overlay) = 0;
    virtual void removeOverlays() = 0;
    virtual std::vector<StatusItemOverlay> overlays() const = 0;

    // The modifier keys held now, as far as the desktop tells (kOptionKeyMask, …).
    virtual std::uint64_t modifierFlags() const = 0;
    // While set, called on the main queue each time the desktop has handled the person's input
    // and before it waits for more (a key pressed or released while the menu is open, …).
    // An empty function removes it.
    virtual void setMenuObserver(std::function<void()> observer) = 0;
    // Makes an open menu draw the highlighted item's detail again.
    virtual void refreshOpenMenu() = 0;
};

class StatusBar {
  public:
    virtual ~StatusBar() = default;
    virtual StatusItem& createStatusItem() = 0;
    // The item created last, if any.
    virtual const StatusItem* statusItem() const = 0;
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
    std::string subtitle;
    std::string body;
    std::string categoryIdentifier;  // its actions become the notification's buttons
    Dictionary userInfo;             // handed back with the person's response
    double delaySeconds = 0;         // shown this long after it is added
    bool critical = false;           // may not wait: shown even where the desktop holds others back
    // Older notification centres know no categories: one button with this title instead.
    std::string actionButtonTitle;
};

// The person's answer to a notification: the action they chose, or the notification dismissed.
struct NotificationResponse {
    std::string actionIdentifier;
    Dictionary userInfo;
};

inline constexpr const char* kDefaultActionIdentifier = "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr const char* kDismissActionIdentifier = "com.apple.UNNotificationDismissActionIdentifier";

// Presentation options a delegate may answer for a notification that arrives while the agent
// is in front.
inline constexpr unsigned kPresentBadge = 1, kPresentSound = 2, kPresentAlert = 4;

class UserNotificationsDelegate {
  public:
    virtual ~UserNotificationsDelegate() = default;
    virtual unsigned willPresentNotification(const NotificationRequest& request) = 0;
    // Called on the main queue.
    virtual void didReceiveNotificationResponse(const NotificationResponse& response) = 0;
};

class UserNotifications {
  public:
    virtual ~UserNotifications() = default;
    virtual void setDelegate(UserNotificationsDelegate* delegate) = 0;
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
    // Shows the notification; its outcome is not reported.
    virtual void add(NotificationRequest request) = 0;
};

// The applications of this computer, known by their identifier ("com.tessaro.Kelvane").
class Workspace {
  public:
    virtual ~Workspace() = default;
    // Where the application is installed, as a URL ("file:///…"); nothing when this computer
    // does not have it.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const = 0;
    // Launches the application, or brings it forward when it runs; false when it cannot be
    // found or opened.
    virtual bool openApplication(const std::string& bundleIdentifier) = 0;
    virtual bool isApplicationRunning(const std::string& bundleIdentifier) const = 0;
};

class WidgetCenter {
  public:
    virtual ~WidgetCenter() = default;
    virtual void reloadTimelines(const std::string& kind) = 0;
};

}  // namespace kelvane::platform
