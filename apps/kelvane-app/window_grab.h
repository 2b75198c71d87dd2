#pragma once
// Saves a picture of the main window once it shows what the agent said, then quits: for the
// documentation's screenshots and for looking at the window without a display.

#include "app/views/main_window.h"
#include "app_options.h"

namespace kelvane::appkit {

void grabWhenShown(app::MainWindow& window, const GrabRequest& request);

}  // namespace kelvane::appkit
