/*
 * Draws one picture of the widget for the render command: it reads the data file through a
 * TimelineProvider, lays out the snapshot for the chosen family and writes it to the output file,
 * reporting read failures and write errors on standard error.
 */
#include "render_command.h"

#include <cstdio>

#include "platform/linux/linux_paths.h"
#include "widget/qt/widget_picture.h"
#include "widget/timeline_provider.h"

namespace kelvane::widgetapp {

std::filesystem::path defaultDataFile() {
    return platform::linux_::LinuxPaths::forCurrentUser().widgetDataFile();
}

int runRender(const WidgetOptions& options) {
    const auto dataFile = options.data.value_or(defaultDataFile());
    // A file that cannot be read draws the empty widget, as the desktop would show it.
    widget::TimelineProvider provider([&] { return std::optional(dataFile); },
                                      [](const std::string& failure, const std::string& detail) {
                                          std::fprintf(stderr, "kelvane-widget: %s (%s)\n", failure.c_str(),
                                                       detail.c_str());
                                      });
    // options.family is present here, because parsing refuses render without --family.
    const auto layout = widget::layoutWidget(*options.family, provider.snapshot());
    if (auto error = widget::writeWidgetPicture(layout, options.out, options.scale); !error.empty()) {
        std::fprintf(stderr, "kelvane-widget: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace kelvane::widgetapp
