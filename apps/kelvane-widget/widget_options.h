#pragma once
// The widget program's command line.
//   kelvane-widget render --family small|medium|large [--data FILE] --out FILE.png|FILE.svg [--scale N]
//   kelvane-widget [--family small|medium|large] [--data FILE]        (the desktop window)

#include <filesystem>
#include <optional>
#include <string>

#include "widget/widget_layout.h"

namespace kelvane::widgetapp {

struct WidgetOptions {
    bool render = false;
    std::optional<widget::Family> family;  // the window remembers the last one when absent
    std::optional<std::filesystem::path> data;
    std::filesystem::path out;
    double scale = 1;
};

struct ParsedWidgetOptions {
    std::optional<WidgetOptions> options;
    std::string error;
    bool help = false;
};

ParsedWidgetOptions parseWidgetOptions(int argc, char** argv);
const char* widgetUsage();

}  // namespace kelvane::widgetapp
