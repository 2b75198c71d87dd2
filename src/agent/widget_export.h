#pragma once
// The widget's data file: the whole drive table as one pretty-printed JSON object, BSD name →
// drive record, every value with its JSON type. The widget only reads it.

#include <string>

#include "foundation/value.h"
#include "platform/desktop.h"

namespace kelvane::agent {

// The file's text for a drive table. A table that JSON cannot carry (a number that is not
// finite) yields "{}" and the reason in `error`, so the widget still reads a valid file.
std::string widgetDataText(const Dictionary& drives, std::string& error);

struct WidgetKitHelper {
    // Asks the widget host to reload every widget of the agent's kind.
    static void reloadAllWidgets(platform::WidgetCenter& center);
};

}  // namespace kelvane::agent
