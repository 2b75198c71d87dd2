// Widget data export: after the drive set changes the agent rewrites the widget's data file
// whole and asks the widget host to reload; the widget never talks to the agent.

#include "agent/widget_export.h"

#include <cmath>
#include <filesystem>

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "foundation/files/atomic_replace.h"
#include "foundation/value_json.h"

namespace kelvane::agent {

namespace {

constexpr const char* kOperation = "saveDrivesAsJSON";

// The first place in `value` that JSON cannot represent, or "" when there is none. Plain JSON
// would write such a number as null and so change the value's type behind the reader's back.
std::string unrepresentable(const Value& value, const std::string& where) {
    if (value.type() == Value::Type::Float || value.type() == Value::Type::Double)
        return std::isfinite(value.toDouble()) ? "" : "number at " + where + " is not finite";
    if (const auto* array = value.array())
        for (size_t i = 0; i < array->size(); ++i)
            if (auto found = unrepresentable((*array)[i], where + "[" + std::to_string(i) + "]");
                !found.empty())
                return found;
    if (const auto* dictionary = value.dictionary())
        for (const auto& [key, member] : *dictionary)
            if (auto found = unrepresentable(member, std::string(where).append("/").append(key));
                !found.empty())
                return found;
    return "";
}

void systemLogError(platform::SystemLog* log, const std::string& description) {
    if (log) log->write(std::string(kOperation) + ": error: " + description);
}

// The container folder exists as long as the widget host does; the simulated computer and
// Linux create it on first use. The rest of a write that a killed agent left there goes first.
std::error_code writeWidgetFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return error;
    files::removeAbandonedReplacements(file);
    return files::replaceFileContents(file, text);
}

}  // namespace

std::string widgetDataText(const Dictionary& drives, std::string& error) {
    error = unrepresentable(Value(drives), "");
    if (!error.empty()) return "{}";
    return toJsonText(Value(drives), 2);
}

void WidgetKitHelper::reloadAllWidgets(platform::WidgetCenter& center) {
    center.reloadTimelines(names::kWidgetKind);
}

void AppDelegate::saveDrivesAsJSON() {
    if (!platform_.systemInfo->hasWidgetHost()) return;
    std::lock_guard lock(widgetFileMutex_);
    const auto file = platform_.paths->widgetDataFile();
    std::string serialisationError;
    const auto text = widgetDataText(drivesDict_.snapshot(), serialisationError);
    if (!serialisationError.empty()) systemLogError(platform_.systemLog, serialisationError);
    if (auto error = writeWidgetFile(file, text)) {
        systemLogError(platform_.systemLog, "cannot write " + file.string() + ": " + error.message());
        return;
    }
    if (platform_.widgetCenter) WidgetKitHelper::reloadAllWidgets(*platform_.widgetCenter);
}

}  // namespace kelvane::agent
