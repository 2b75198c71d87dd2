#pragma once
// The status item on a Linux desktop: a StatusNotifierItem with its menu over dbusmenu. The
// agent changes it on its main thread; the bus objects live on the bus thread of the
// connection. Pulsing shows as the item's "NeedsAttention" status with the overlay image as its
// attention icon. Trays that draw the pixels the item sends see the pulse itself: the warning
// icon fading in and out over the plain one. Trays do not tell which keys are held, so
// modifierFlags() is always 0.

#include <memory>

#include "platform/desktop.h"
#include "platform/desktop_dbus/bus_types.h"
#include "platform/desktop_dbus/icon_pixmaps.h"
#include "platform/desktop_dbus/icon_pulse.h"
#include "platform/desktop_dbus/tray_state.h"

namespace kelvane::platform::dbus {
struct BusLoop;
}

namespace kelvane::platform::desktop_dbus {

class DbusStatusItem : public StatusItem {
  public:
    DbusStatusItem(std::shared_ptr<dbus::BusLoop> loop, PostToMain post, LogLine log,
                   std::string iconThemePath, IconPixmapFolder pixmaps);
    ~DbusStatusItem() override;

    void setImage(const std::string& imageName, bool isTemplate, double widthPoints,
                  double heightPoints) override;
    std::string imageName() const override;
    void setMenu(std::vector<MenuItem> items) override;
    std::vector<MenuItem> menu() const override;
    void setMenuDelegate(StatusMenuDelegate* delegate) override;
    void addOverlay(StatusItemOverlay overlay) override;
    void removeOverlays() override;
    std::vector<StatusItemOverlay> overlays() const override;
    std::uint64_t modifierFlags() const override { return 0; }
    void setMenuObserver(std::function<void()> observer) override;
    void refreshOpenMenu() override {}  // every change of the menu already reaches the tray

  private:
    struct BusSide;  // the bus objects, made and dropped on the bus thread
    // Runs on the bus thread with the bus objects, while they exist.
    void onBus(std::function<void(BusSide&)> task);
    void showPulseFrame(double opacity);

    std::shared_ptr<dbus::BusLoop> loop_;
    std::shared_ptr<TrayState> state_;
    std::shared_ptr<BusSide> bus_;
    std::vector<MenuItem> menu_;
    std::vector<StatusItemOverlay> overlays_;
    IconPixmapFolder pixmaps_;
    // While an overlay with pixels pulses: the plain and the warning icon it blends, fixed
    // before the pulse starts and read by its thread.
    std::vector<IconPixmap> pulseUnder_, pulseOver_;
    std::unique_ptr<IconPulse> pulse_;
};

class DbusStatusBar : public StatusBar {
  public:
    DbusStatusBar(std::shared_ptr<dbus::BusLoop> loop, PostToMain post, LogLine log,
                  std::string iconThemePath, IconPixmapFolder pixmaps);
    StatusItem& createStatusItem() override;
    const StatusItem* statusItem() const override { return item_.get(); }

  private:
    std::shared_ptr<dbus::BusLoop> loop_;
    PostToMain post_;
    LogLine log_;
    std::string iconThemePath_;
    IconPixmapFolder pixmaps_;
    std::unique_ptr<DbusStatusItem> item_;
};

}  // namespace kelvane::platform::desktop_dbus
