/*
 * Each class overrides one platform desktop interface and keeps what it is given in its own
 * fields. Extra readers such as imageName(), delivered(), opened() and reloads() give those fields
 * back. The status item, notifications, workspace and widget center each guard their fields with
 * their own mutex. SimStatusBar owns at most one status item at a time through a unique_ptr and
 * lends it out read-only.
 */
#pragma once
// Recorders for the desktop services: what the agent showed, notified and opened, kept for
// tests and printed by the agent's simulated run.

#include <memory>
#include <mutex>
#include <set>

#include "platform/desktop.h"

namespace kelvane::platform::sim {

class SimStatusItem : public StatusItem {
  public:
    void setImage(const std::string& imageName, bool isTemplate, double widthPoints,
                  double heightPoints) override;
    void setMenu(std::vector<MenuItem> items) override;
    std::vector<MenuItem> menu() const override;
    void setPulsing(bool pulsing, double fromOpacity, double toOpacity, double periodSeconds) override;

    std::string imageName() const;
    bool pulsing() const;
    // The menu as a user would read it, one item a line.
    std::string renderText() const;

  private:
    // Mutable so that const readers such as menu(), imageName() and renderText() can lock it as
    // well.
    mutable std::mutex mutex_;
    std::string imageName_;
    bool template_ = false;
    double width_ = 0, height_ = 0;
    std::vector<MenuItem> menu_;
    bool pulsing_ = false;
};

class SimStatusBar : public StatusBar {
  public:
    StatusItem& createStatusItem() override;
    // A borrowed pointer into the bar's unique_ptr. It is null while no item is held and must not
    // be kept past the bar's lifetime.
    const SimStatusItem* item() const { return item_.get(); }

  private:
    std::unique_ptr<SimStatusItem> item_;
};

class SimNotifications : public UserNotifications {
  public:
    void setCategories(std::vector<NotificationCategory> categories) override;
    void add(NotificationRequest request) override;
    std::vector<NotificationCategory> categories() const;
    std::vector<NotificationRequest> delivered() const;

  private:
    mutable std::mutex mutex_;
    std::vector<NotificationCategory> categories_;
    std::vector<NotificationRequest> delivered_;
};

class SimWorkspace : public Workspace {
  public:
    // The set of bundle identifiers this workspace is built with is moved in and kept for the
    // workspace's whole life.
    explicit SimWorkspace(std::set<std::string> installed) : installed_(std::move(installed)) {}
    bool openApplication(const std::string& bundleIdentifier) override;
    std::vector<std::string> runningApplications() const override;
    std::vector<std::string> opened() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string> installed_;
    // The identifiers handed to openApplication, in call order, read back through opened().
    std::vector<std::string> opened_;
};

class SimWidgetCenter : public WidgetCenter {
  public:
    void reloadTimelines(const std::string& kind) override;
    std::vector<std::string> reloads() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> reloads_;
};

}  // namespace kelvane::platform::sim
