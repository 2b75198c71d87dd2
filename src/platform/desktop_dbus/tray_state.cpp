#include "platform/desktop_dbus/tray_state.h"

namespace kelvane::platform::desktop_dbus {

void deliverMenuEvent(const std::shared_ptr<TrayState>& state, const PostToMain& post,
                      std::function<void(StatusMenuDelegate&)> event) {
    post([state, event = std::move(event)] {
        // Read on the main thread, where the agent sets and clears them.
        if (state->delegate) event(*state->delegate);
        if (state->menuObserver) state->menuObserver();
    });
}

}  // namespace kelvane::platform::desktop_dbus
