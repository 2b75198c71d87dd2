/*
 * Picks the widget family: a family given on the command line is stored under "family" in
 * QSettings, and otherwise the stored name is read back.
 */
#include "widget/qt/widget_settings.h"

#include <QString>

namespace kelvane::widget {

namespace {

constexpr const char* kFamilyKey = "family";

}  // namespace

Family chooseFamily(std::optional<Family> given, QSettings& settings) {
    if (given) {
        const auto name = familyName(*given);
        settings.setValue(kFamilyKey, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        settings.sync();
        return *given;
    }
    // A missing or unrecognised stored name gives nullopt from familyNamed, which falls back to
    // Medium.
    return familyNamed(settings.value(kFamilyKey).toString().toStdString()).value_or(Family::Medium);
}

}  // namespace kelvane::widget
