#pragma once
// The status menu exported as com.canonical.dbusmenu at /MenuBar: the tray asks for the layout
// and reports what the person does (opening, hovering, clicking). Lives on the bus thread.

#include <sdbus-c++/sdbus-c++.h>

#include <memory>

#include "platform/desktop_dbus/tray_state.h"

namespace kelvane::platform::desktop_dbus {

inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

class DbusMenuObject {
  public:
    DbusMenuObject(sdbus::IConnection& connection, std::shared_ptr<TrayState> state, PostToMain post);
    // Tells the tray that the menu changed (bus thread).
    void layoutUpdated(std::uint32_t revision);

  private:
    void handleEvent(std::int32_t id, const std::string& eventId);

    std::shared_ptr<TrayState> state_;
    PostToMain post_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace kelvane::platform::desktop_dbus
