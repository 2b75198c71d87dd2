/*
 * Publishes the tray item on the session bus: a name that holds the process id, and an object at
 * kItemPath whose changing properties read the shared TrayState under its mutex. The constructor
 * registers the name with the watcher and listens to NameOwnerChanged, so a watcher that appears
 * later registers the item again. iconChanged, pixelsChanged and statusChanged only emit signals;
 * trays then re-read the properties, which take their values from TrayState.
 */
#include "platform/desktop_dbus/status_notifier_item.h"

#include <unistd.h>

#include "platform/desktop_dbus/dbusmenu_object.h"

namespace kelvane::platform::desktop_dbus {

namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kTitle = "Kelvane";

std::string statusOf(const TrayState& state) {
    return state.needsAttention ? "NeedsAttention" : "Active";
}

}  // namespace

StatusNotifierObject::StatusNotifierObject(sdbus::IConnection& connection,
                                           std::shared_ptr<TrayState> sharedState, LogLine log)
    : connection_(connection),
      state_(std::move(sharedState)),
      log_(std::move(log)),
      serviceName_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1") {
    // The watcher is given this name, so it is requested before registration.
    connection_.requestName(serviceName_);
    object_ = sdbus::createObject(connection_, kItemPath);
    auto state = state_;
    // Each getter returns a copy of the fixed text captured at registration.
    auto text = [](const std::string& value) { return [value] { return value; }; };
    object_->registerProperty("Category").onInterface(kItemInterface).withGetter(text("Hardware"));
    object_->registerProperty("Id").onInterface(kItemInterface).withGetter(text("kelvane-agent"));
    object_->registerProperty("Title").onInterface(kItemInterface).withGetter(text(kTitle));
    // Properties that change are read from the shared state under its lock.
    auto fromState = [&](const char* name, auto read) {
        object_->registerProperty(name).onInterface(kItemInterface).withGetter([state, read] {
            std::lock_guard lock(state->mutex);
            // The getter returns a copy made under the lock, so a tray never reads a state halfway
            // through a change.
            return read(*state);
        });
    };
    fromState("Status", [](const TrayState& s) { return statusOf(s); });
    object_->registerProperty("WindowId").onInterface(kItemInterface).withGetter([] {
        return std::uint32_t{0};
    });
    fromState("IconName", [](const TrayState& s) { return s.iconName; });
    fromState("IconThemePath", [](const TrayState& s) { return s.iconThemePath; });
    fromState("AttentionIconName", [](const TrayState& s) { return s.attentionIconName; });
    fromState("IconPixmap", [](const TrayState& s) { return s.iconPixmap; });
    fromState("AttentionIconPixmap", [](const TrayState& s) { return s.attentionIconPixmap; });
    object_->registerProperty("OverlayIconPixmap").onInterface(kItemInterface).withGetter([] {
        return std::vector<IconPixmap>{};
    });
    object_->registerProperty("OverlayIconName").onInterface(kItemInterface).withGetter(text(""));
    object_->registerProperty("AttentionMovieName").onInterface(kItemInterface).withGetter(text(""));
    // The tooltip carries the icon name, no pixels, the title, and a text that follows
    // needsAttention.
    object_->registerProperty("ToolTip").onInterface(kItemInterface).withGetter([state] {
        std::lock_guard lock(state->mutex);
        return ToolTip(
            state->iconName, std::vector<IconPixmap>{}, std::string(kTitle),
            std::string(state->needsAttention ? "A drive is running out of life" : "Drive health"));
    });
    // ItemIsMenu with Menu pointing at kMenuPath lets the tray open that menu itself on a click.
    object_->registerProperty("ItemIsMenu").onInterface(kItemInterface).withGetter([] { return true; });
    object_->registerProperty("Menu").onInterface(kItemInterface).withGetter([] {
        return sdbus::ObjectPath(kMenuPath);
    });
    // The item is a menu: a click opens it, so the activations themselves do nothing.
    object_->registerMethod("Activate")
        .onInterface(kItemInterface)
        .withInputParamNames("x", "y")
        .implementedAs([](std::int32_t, std::int32_t) {});
    object_->registerMethod("SecondaryActivate")
        .onInterface(kItemInterface)
        .withInputParamNames("x", "y")
        .implementedAs([](std::int32_t, std::int32_t) {});
    object_->registerMethod("ContextMenu")
        .onInterface(kItemInterface)
        .withInputParamNames("x", "y")
        .implementedAs([](std::int32_t, std::int32_t) {});
    object_->registerMethod("Scroll")
        .onInterface(kItemInterface)
        .withInputParamNames("delta", "orientation")
        .implementedAs([](std::int32_t, const std::string&) {});
    for (const char* signal : {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"})
        object_->registerSignal(signal).onInterface(kItemInterface);
    object_->registerSignal("NewStatus").onInterface(kItemInterface).withParameters<std::string>("status");
    object_->finishRegistration();

    // A tray that starts after the agent finds the item when its watcher takes the name.
    bus_ = sdbus::createProxy(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    // The signal gives name, old owner and new owner; an empty new owner means the name was
    // released, so only a new owner of the watcher name triggers registration.
    bus_->uponSignal("NameOwnerChanged")
        .onInterface("org.freedesktop.DBus")
        .call([this](const std::string& name, const std::string&, const std::string& newOwner) {
            if (name == kWatcherName && !newOwner.empty()) registerWithWatcher();
        });
    bus_->finishRegistration();
    watcher_ = sdbus::createProxy(connection_, kWatcherName, kWatcherPath);
    registerWithWatcher();
}

void StatusNotifierObject::registerWithWatcher() {
    watcher_->callMethodAsync("RegisterStatusNotifierItem")
        .onInterface(kWatcherName)
        .withArguments(serviceName_)
        .uponReplyInvoke([this](const sdbus::Error* error) {
            // A success clears the flag, so losing the tray again later logs one more line;
            // repeated failures log only once.
            if (!error) {
                loggedNoWatcher_ = false;
                return;
            }
            if (loggedNoWatcher_) return;
            loggedNoWatcher_ = true;
            log_("AGT no tray on this desktop, the status menu is not shown: " + error->getMessage());
        });
}

// NewToolTip is included because the tooltip carries the icon name.
void StatusNotifierObject::iconChanged() {
    object_->emitSignal("NewIcon").onInterface(kItemInterface);
    object_->emitSignal("NewAttentionIcon").onInterface(kItemInterface);
    object_->emitSignal("NewToolTip").onInterface(kItemInterface);
}

// Only pixels changed, and the tooltip carries none, so no NewToolTip is sent.
void StatusNotifierObject::pixelsChanged() {
    object_->emitSignal("NewIcon").onInterface(kItemInterface);
    object_->emitSignal("NewAttentionIcon").onInterface(kItemInterface);
}

// The tooltip text depends on needsAttention, so it is announced along with the status.
void StatusNotifierObject::statusChanged(const std::string& status) {
    object_->emitSignal("NewStatus").onInterface(kItemInterface).withArguments(status);
    object_->emitSignal("NewToolTip").onInterface(kItemInterface);
}

}  // namespace kelvane::platform::desktop_dbus
