#pragma once
// Desktop services kept in memory: they record what the agent showed, notified and opened, for
// tests, for the simulated computer's printout, and for a desktop whose own integration is not
// there. A test plays the person at the screen
// through the status item's open/highlight/choose/holdModifiers and the notifications'
// respond.

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/desktop.h"

namespace kelvane::platform::memory {

class RecordingStatusItem : public StatusItem {
  public:
    void setImage(const std::string& imageName, bool isTemplate, double widthPoints,
                  double heightPoints) override;
    std::string imageName() const override;
    void setMenu(std::vector<MenuItem> items) override;
    std::vector<MenuItem> menu() const override;
    void setMenuDelegate(StatusMenuDelegate* delegate) override;
    void addOverlay(StatusItemOverlay overlay) override;
    void removeOverlays() override;
    std::vector<StatusItemOverlay> overlays() const override;
    std::uint64_t modifierFlags() const override;
    void setMenuObserver(std::function<void()> observer) override;
    void refreshOpenMenu() override;

    // The person at the screen. Call on the main queue, as a desktop would.
    void open();
    void close();
    void highlight(std::int32_t itemId);
    void choose(std::int32_t itemId);
    // Holds exactly these modifier keys; an installed menu observer sees the change at once.
    void holdModifiers(std::uint64_t flags);

    bool isTemplate() const;
    bool hasMenuObserver() const;
    int refreshCount() const;

  private:
    StatusMenuDelegate* delegate() const;

    mutable std::mutex mutex_;
    std::string imageName_;
    bool template_ = false;
    std::vector<MenuItem> menu_;
    StatusMenuDelegate* delegate_ = nullptr;
    std::vector<StatusItemOverlay> overlays_;
    std::uint64_t modifierFlags_ = 0;
    std::function<void()> observer_;
    int refreshes_ = 0;
};

class RecordingStatusBar : public StatusBar {
  public:
    StatusItem& createStatusItem() override;
    const StatusItem* statusItem() const override { return item_.get(); }
    RecordingStatusItem* item() const { return item_.get(); }

  private:
    std::unique_ptr<RecordingStatusItem> item_;
};

// Keeps the notifications on screen by identifier: a new one with the identifier of an
// earlier one takes its place, as a notification centre does.
class RecordingNotifications : public UserNotifications {
  public:
    void setDelegate(UserNotificationsDelegate* delegate) override;
    void setCategories(std::vector<NotificationCategory> categories) override;
    void add(NotificationRequest request) override;

    std::vector<NotificationCategory> categories() const;
    // Every request added, in order.
    std::vector<NotificationRequest> delivered() const;
    // What is on screen now, one per identifier, in the order they first appeared.
    std::vector<NotificationRequest> shown() const;
    // The person answers the notification with this identifier; false when none is shown.
    bool respond(const std::string& identifier, const std::string& actionIdentifier);

  private:
    mutable std::mutex mutex_;
    UserNotificationsDelegate* delegate_ = nullptr;
    std::vector<NotificationCategory> categories_;
    std::vector<NotificationRequest> delivered_;
    std::vector<NotificationRequest> shown_;
};

// The applications of a scripted computer: those installed, and which of them run. An
// application that is opened runs from then on, until the script (a test) quits it. Each
// lives in the Applications folder as "<last part of its identifier>.app".
class RecordingWorkspace : public Workspace {
  public:
    explicit RecordingWorkspace(std::set<std::string> installed, std::set<std::string> running = {})
        : installed_(std::move(installed)), running_(std::move(running)) {}
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    bool openApplication(const std::string& bundleIdentifier) override;
    bool isApplicationRunning(const std::string& bundleIdentifier) const override;
    // The application starts or quits by itself.
    void setRunning(const std::string& bundleIdentifier, bool running);
    std::vector<std::string> opened() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string> installed_;
    std::set<std::string> running_;
    std::vector<std::string> opened_;
};

class RecordingWidgetCenter : public WidgetCenter {
  public:
    void reloadTimelines(const std::string& kind) override;
    std::vector<std::string> reloads() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> reloads_;
};

}  // namespace kelvane::platform::memory
