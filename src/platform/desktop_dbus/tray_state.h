#pragma once
// What the tray item shows, shared between the agent's main thread (which changes it) and the
// bus thread (which answers the tray's questions from it), with the way back to the agent.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_dbus/bus_types.h"
#include "platform/desktop_dbus/dbusmenu_layout.h"

namespace kelvane::platform::desktop_dbus {

struct TrayState {
    std::mutex mutex;
    std::string iconName;
    std::string attentionIconName;
    // The same icons as pixels, for trays that draw those; while pulsing both hold the frame.
    std::vector<IconPixmap> iconPixmap, attentionIconPixmap;
    bool needsAttention = false;
    std::string iconThemePath;
    DbusMenuNode menu;
    std::uint32_t revision = 1;
    StatusMenuDelegate* delegate = nullptr;  // main thread only
    std::function<void()> menuObserver;      // main thread only
};

// Hands a person's action on the menu to the agent on its main queue, then lets the menu
// observer look at the menu again, as a desktop does after handling input.
void deliverMenuEvent(const std::shared_ptr<TrayState>& state, const PostToMain& post,
                      std::function<void(StatusMenuDelegate&)> event);

}  // namespace kelvane::platform::desktop_dbus
