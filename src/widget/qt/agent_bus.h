#pragma once
// The widget and the agent on the session bus: the agent's request to reload widgets reaches
// the window, and a clicked link goes to the agent, which brings up the main application.

#include <QDBusConnection>

#include "widget/qt/widget_window.h"

namespace kelvane::widget {

// Redraws `window` on the agent's WidgetsReload signal; false when the bus cannot deliver it.
bool subscribeToWidgetsReload(QDBusConnection bus, WidgetWindow& window);

// Hands a link to the running agent the desktop's way (org.freedesktop.Application.Open).
WidgetWindow::OpenLink agentLinkOpener(const QDBusConnection& bus);

}  // namespace kelvane::widget
