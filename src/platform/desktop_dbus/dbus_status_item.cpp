/*
 * Implements the tray item and its bar over a shared BusLoop. Each item keeps a TrayState that it
 * shares with its two bus objects. The main thread writes the icon, menu and attention fields
 * under the state's mutex, then queues the matching signal through onBus so that it goes out on
 * the bus thread. The bus objects sit in a BusSide held by shared pointer, so queued tasks keep it
 * alive and find it empty once the destructor has cleared it. An overlay with pixels for both
 * icons starts an IconPulse, whose thread blends frames into the state.
 */
#include "platform/desktop_dbus/dbus_status_item.h"

#include "platform/dbus/bus_loop.h"
#include "platform/desktop_dbus/dbusmenu_object.h"
#include "platform/desktop_dbus/status_notifier_item.h"

namespace kelvane::platform::desktop_dbus {

// Both members are set together in the constructor's bus-thread task and cleared together in the
// destructor's, which is why onBus tests both before running a task.
struct DbusStatusItem::BusSide {
    std::unique_ptr<DbusMenuObject> menu;
    std::unique_ptr<StatusNotifierObject> item;
};

namespace {

// A frame every tenth of a second: smooth enough for a panel icon, few enough messages.
constexpr std::chrono::milliseconds kPulseFrame{100};

}  // namespace

DbusStatusItem::DbusStatusItem(std::shared_ptr<dbus::BusLoop> loop, PostToMain post, LogLine log,
                               std::string iconThemePath, IconPixmapFolder pixmaps)
    : loop_(std::move(loop)),
      state_(std::make_shared<TrayState>()),
      bus_(std::make_shared<BusSide>()),
      pixmaps_(std::move(pixmaps)) {
    state_->iconThemePath = std::move(iconThemePath);
    // An empty tree still has the root item 0, so GetLayout has something to answer before the
    // first setMenu.
    state_->menu = dbusMenuTree({});
    // runAndWait blocks until the bus thread has made both objects, which keeps the by-reference
    // captures of post and log valid and means the objects are exported when the constructor
    // returns.
    loop_->runAndWait([&] {
        auto& connection = *loop_->connection;
        bus_->menu = std::make_unique<DbusMenuObject>(connection, state_, post);
        bus_->item = std::make_unique<StatusNotifierObject>(connection, state_, log);
    });
}

DbusStatusItem::~DbusStatusItem() {
    // The pulse goes first so that its thread calls showPulseFrame on this item no more while the
    // rest comes apart.
    pulse_.reset();
    // The bus objects end on the thread that made them, before the connection does.
    try {
        // The task holds its own copy of bus_, and the item is dropped before the menu object.
        loop_->runAndWait([bus = bus_] {
            bus->item.reset();
            bus->menu.reset();
        });
    } catch (const std::exception&) {
        // The connection has ended already, and its objects with it.
    }
}

void DbusStatusItem::onBus(std::function<void(BusSide&)> task) {
    loop_->post([bus = bus_, task = std::move(task)] {
        // A task that was queued before the destructor's reset finds both members null and does
        // nothing.
        if (bus->menu && bus->item) task(*bus);
    });
}

void DbusStatusItem::setImage(const std::string& imageName, bool, double, double) {
    auto pixels = pixmaps_.pixmaps(imageName);
    {
        std::lock_guard lock(state_->mutex);
        state_->iconName = imageName;
        // While a pulse runs, its frames own the pixels and only the name changes; removeOverlays
        // reloads the pixels from this name when the pulse ends.
        if (!pulse_) state_->iconPixmap = std::move(pixels);
    }
    onBus([](BusSide& bus) { bus.item->iconChanged(); });
}

std::string DbusStatusItem::imageName() const {
    std::lock_guard lock(state_->mutex);
    return state_->iconName;
}

void DbusStatusItem::setMenu(std::vector<MenuItem> items) {
    // The tree is built outside the lock. The revision is bumped under the same lock that stores
    // the tree, so each setMenu sends a revision one higher than the last, and a GetLayout always
    // pairs a tree with its own revision.
    auto tree = dbusMenuTree(items);
    menu_ = std::move(items);
    std::uint32_t revision;
    {
        std::lock_guard lock(state_->mutex);
        state_->menu = std::move(tree);
        revision = ++state_->revision;
    }
    onBus([revision](BusSide& bus) { bus.menu->layoutUpdated(revision); });
}

std::vector<MenuItem> DbusStatusItem::menu() const {
    return menu_;
}

void DbusStatusItem::setMenuDelegate(StatusMenuDelegate* delegate) {
    state_->delegate = delegate;
}

void DbusStatusItem::setMenuObserver(std::function<void()> observer) {
    state_->menuObserver = std::move(observer);
}

void DbusStatusItem::addOverlay(StatusItemOverlay overlay) {
    auto pixels = pixmaps_.pixmaps(overlay.imageName);
    auto under = pixmaps_.pixmaps(imageName());
    // A pulse needs pixels for both the overlay and the current icon; when either is missing, the
    // tray gets only the NeedsAttention status and the icon names.
    const bool pulses = !pixels.empty() && !under.empty();
    {
        std::lock_guard lock(state_->mutex);
        state_->attentionIconName = overlay.imageName;
        // The pixels are copied here because they are moved into pulseOver_ below.
        state_->attentionIconPixmap = pixels;
        state_->needsAttention = true;
    }
    // The animation is read before the overlay is moved into the list.
    const auto animation = overlay.animation;
    overlays_.push_back(std::move(overlay));
    onBus([](BusSide& bus) {
        bus.item->iconChanged();
        bus.item->statusChanged("NeedsAttention");
    });
    // A second overlay while a pulse runs changes only the attention fields; the running pulse
    // keeps blending the first pair.
    if (pulses && !pulse_) {
        pulseUnder_ = std::move(under);
        pulseOver_ = std::move(pixels);
        pulse_ = std::make_unique<IconPulse>(animation, kPulseFrame,
                                             [this](double opacity) { showPulseFrame(opacity); });
        pulse_->start();
    }
}

// Runs on the pulse's thread: the warning icon at this opacity over the plain one, as both
// the icon and the attention icon, whichever of the two the tray draws.
void DbusStatusItem::showPulseFrame(double opacity) {
    // Blending happens outside the lock; only the two stores hold it.
    auto frame = blendPixmaps(pulseUnder_, pulseOver_, opacity);
    {
        std::lock_guard lock(state_->mutex);
        state_->iconPixmap = frame;
        state_->attentionIconPixmap = std::move(frame);
    }
    onBus([](BusSide& bus) { bus.item->pixelsChanged(); });
}

void DbusStatusItem::removeOverlays() {
    // With no overlays there is nothing to undo, and no signal goes out.
    if (overlays_.empty()) return;
    overlays_.clear();
    pulse_.reset();  // no frame comes once it has gone
    {
        std::lock_guard lock(state_->mutex);
        state_->needsAttention = false;
        // The pixels are reloaded for both names, which replaces the last blended frame the pulse
        // left behind.
        state_->iconPixmap = pixmaps_.pixmaps(state_->iconName);
        state_->attentionIconPixmap = pixmaps_.pixmaps(state_->attentionIconName);
    }
    onBus([](BusSide& bus) {
        bus.item->iconChanged();
        bus.item->statusChanged("Active");
    });
}

std::vector<StatusItemOverlay> DbusStatusItem::overlays() const {
    return overlays_;
}

DbusStatusBar::DbusStatusBar(std::shared_ptr<dbus::BusLoop> loop, PostToMain post, LogLine log,
                             std::string iconThemePath, IconPixmapFolder pixmaps)
    : loop_(std::move(loop)),
      post_(std::move(post)),
      log_(std::move(log)),
      iconThemePath_(std::move(iconThemePath)),
      pixmaps_(std::move(pixmaps)) {}

StatusItem& DbusStatusBar::createStatusItem() {
    // The old item goes before the new one is made, so its objects have left the bus before the
    // new menu object registers at the same fixed path.
    item_.reset();
    item_ = std::make_unique<DbusStatusItem>(loop_, post_, log_, iconThemePath_, pixmaps_);
    return *item_;
}

}  // namespace kelvane::platform::desktop_dbus
