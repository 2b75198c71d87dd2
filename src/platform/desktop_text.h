#pragma once
// What the desktop shows, as a person would read it off the screen, in plain text: the status
// item and its open menu (the icon and a pulsing overlay, then every visible item, submenus
// indented below their item), and notifications. Used for the simulated desktop's dumps and
// for tests that compare against them.

#include <string>

#include "platform/desktop.h"

namespace kelvane::platform {

std::string renderStatusItemText(const StatusItem& item);

// One notification: its identifier and buttons, then title, subtitle and body, one a line.
std::string renderNotificationText(const NotificationRequest& request,
                                   const std::vector<NotificationCategory>& categories);

}  // namespace kelvane::platform
