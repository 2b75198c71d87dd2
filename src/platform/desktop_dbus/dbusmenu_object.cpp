/*
 * Exports the status menu as a dbusmenu object at kMenuPath on the given connection. The read
 * methods take the shared TrayState mutex and answer from its tree and revision. The event methods
 * turn the tray's reports into StatusMenuDelegate calls that deliverMenuEvent hands to the main
 * thread through post_. The constructor registers every method, property and signal before
 * finishRegistration, after which the object answers calls. layoutUpdated is the only signal this
 * file emits.
 */
#include "platform/desktop_dbus/dbusmenu_object.h"

#include <tuple>

namespace kelvane::platform::desktop_dbus {

namespace {

// This is the dbusmenu protocol version, reported through the Version property.
constexpr std::uint32_t kProtocolVersion = 3;

// Each child is wrapped in a Variant because the layout's children travel as variants. The whole
// given subtree is converted, and the caller has already cut it to the asked depth.
MenuLayout toLayout(const DbusMenuNode& node) {
    std::vector<sdbus::Variant> children;
    for (const auto& child : node.children) children.emplace_back(toLayout(child));
    return MenuLayout(node.id, toVariantMap(node.properties), std::move(children));
}

// An unknown id becomes an InvalidArgs error reply instead of an empty answer.
sdbus::Error noSuchItem(std::int32_t id) {
    return sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "no menu item " + std::to_string(id));
}

}  // namespace

DbusMenuObject::DbusMenuObject(sdbus::IConnection& connection, std::shared_ptr<TrayState> sharedState,
                               PostToMain post)
    : state_(std::move(sharedState)),
      post_(std::move(post)),
      object_(sdbus::createObject(connection, kMenuPath)) {
    // The read handlers hold their own reference to the state, while the event handlers capture
    // this for post_ and handleEvent.
    auto state = state_;
    object_->registerMethod("GetLayout")
        .onInterface(kMenuInterface)
        .withInputParamNames("parentId", "recursionDepth", "propertyNames")
        .withOutputParamNames("revision", "layout")
        .implementedAs(
            [state](std::int32_t parentId, std::int32_t depth, const std::vector<std::string>& names) {
                std::lock_guard lock(state->mutex);
                const auto* node = findDbusMenuNode(state->menu, parentId);
                if (!node) throw noSuchItem(parentId);
                // The revision and the layout are read under one lock, so the tray never gets a
                // layout paired with another revision.
                return std::make_tuple(state->revision, toLayout(dbusMenuLayout(*node, depth, names)));
            });
    object_->registerMethod("GetGroupProperties")
        .onInterface(kMenuInterface)
        .withInputParamNames("ids", "propertyNames")
        .withOutputParamNames("properties")
        .implementedAs([state](const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) {
            std::lock_guard lock(state->mutex);
            std::vector<MenuItemProperties> out;
            // Ids that are not found are left out of the answer without failing the call, unlike
            // GetLayout and GetProperty, which throw.
            for (auto id : ids)
                if (const auto* node = findDbusMenuNode(state->menu, id))
                    out.emplace_back(id, toVariantMap(dbusMenuLayout(*node, 0, names).properties));
            return out;
        });
    object_->registerMethod("GetProperty")
        .onInterface(kMenuInterface)
        .withInputParamNames("id", "name")
        .withOutputParamNames("value")
        .implementedAs([state](std::int32_t id, const std::string& name) {
            std::lock_guard lock(state->mutex);
            const auto* node = findDbusMenuNode(state->menu, id);
            if (!node) throw noSuchItem(id);
            auto it = node->properties.find(name);
            // nodeOf stores no property that is at its default, so asking for "enabled" on an
            // enabled item also ends in this error.
            if (it == node->properties.end())
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "no property " + name);
            return toVariant(it->second);
        });
    object_->registerMethod("Event")
        .onInterface(kMenuInterface)
        .withInputParamNames("id", "eventId", "data", "timestamp")
        .implementedAs([this](std::int32_t id, const std::string& eventId, const sdbus::Variant&,
                              std::uint32_t) { handleEvent(id, eventId); });
    object_->registerMethod("EventGroup")
        .onInterface(kMenuInterface)
        .withInputParamNames("events")
        .withOutputParamNames("idErrors")
        .implementedAs(
            [this](const std::vector<sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>>&
                       events) {
                std::vector<std::int32_t> unknown;
                for (const auto& event : events) {
                    const auto id = std::get<0>(event);
                    bool known;
                    {
                        // Each id is checked under the lock, and the lock is released before
                        // handleEvent runs. Known ids are handled in order, and the unknown ones
                        // are returned as the call's id errors.
                        std::lock_guard lock(state_->mutex);
                        known = findDbusMenuNode(state_->menu, id) != nullptr;
                    }
                    if (known)
                        handleEvent(id, std::get<1>(event));
                    else
                        unknown.push_back(id);
                }
                return unknown;
            });
    // The layout is complete at all times: nothing needs fetching before a submenu opens, but
    // the person is now looking at that drive.
    object_->registerMethod("AboutToShow")
        .onInterface(kMenuInterface)
        .withInputParamNames("id")
        .withOutputParamNames("needUpdate")
        .implementedAs([this](std::int32_t id) {
            // The root's own AboutToShow is not passed on. For any other id it becomes a "hovered"
            // event, which handleEvent turns into a highlight.
            if (id != 0) handleEvent(id, "hovered");
            return false;
        });
    object_->registerMethod("AboutToShowGroup")
        .onInterface(kMenuInterface)
        .withInputParamNames("ids")
        .withOutputParamNames("updatesNeeded", "idErrors")
        .implementedAs([](const std::vector<std::int32_t>&) {
            // The group answer lists no updates and no id errors, whatever ids are asked about.
            return std::make_tuple(std::vector<std::int32_t>{}, std::vector<std::int32_t>{});
        });
    object_->registerProperty("Version").onInterface(kMenuInterface).withGetter([] {
        return kProtocolVersion;
    });
    object_->registerProperty("TextDirection").onInterface(kMenuInterface).withGetter([] {
        return std::string("ltr");
    });
    object_->registerProperty("Status").onInterface(kMenuInterface).withGetter([] {
        return std::string("normal");
    });
    // An empty path gives an empty array, which leaves the tray with the system's icon themes.
    object_->registerProperty("IconThemePath").onInterface(kMenuInterface).withGetter([state] {
        std::lock_guard lock(state->mutex);
        return state->iconThemePath.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{state->iconThemePath};
    });
    // The signals are declared before finishRegistration so that the object's interface lists them
    // and layoutUpdated can emit LayoutUpdated.
    object_->registerSignal("LayoutUpdated")
        .onInterface(kMenuInterface)
        .withParameters<std::uint32_t, std::int32_t>("revision", "parent");
    object_->registerSignal("ItemsPropertiesUpdated")
        .onInterface(kMenuInterface)
        .withParameters<std::vector<MenuItemProperties>,
                        std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>>>("updatedProps",
                                                                                            "removedProps");
    object_->registerSignal("ItemActivationRequested")
        .onInterface(kMenuInterface)
        .withParameters<std::int32_t, std::uint32_t>("id", "timestamp");
    object_->finishRegistration();
}

void DbusMenuObject::layoutUpdated(std::uint32_t revision) {
    // Parent 0 tells the tray that the tree changed from the root down, so it fetches the whole
    // layout again.
    object_->emitSignal("LayoutUpdated").onInterface(kMenuInterface).withArguments(revision, std::int32_t{0});
}

void DbusMenuObject::handleEvent(std::int32_t id, const std::string& eventId) {
    // "opened" and "closed" on the root are the whole menu opening and closing. "clicked" on any
    // id chooses that item. "hovered" or "opened" on any other id highlights that item, so
    // ("opened", 5) becomes menuWillHighlightItem(5). Every other event is ignored.
    if (id == 0 && eventId == "opened") {
        deliverMenuEvent(state_, post_, [](StatusMenuDelegate& d) { d.menuWillOpen(); });
    } else if (id == 0 && eventId == "closed") {
        deliverMenuEvent(state_, post_, [](StatusMenuDelegate& d) { d.menuDidClose(); });
    } else if (eventId == "clicked") {
        deliverMenuEvent(state_, post_, [id](StatusMenuDelegate& d) { d.menuItemChosen(id); });
    } else if (id != 0 && (eventId == "hovered" || eventId == "opened")) {
        deliverMenuEvent(state_, post_, [id](StatusMenuDelegate& d) { d.menuWillHighlightItem(id); });
    }
}

}  // namespace kelvane::platform::desktop_dbus
