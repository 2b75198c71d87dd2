#pragma once
// What the widget window remembers between runs.

#include <optional>

#include <QSettings>

#include "widget/widget_layout.h"

namespace kelvane::widget {

// The family to show: the one given on the command line, which is then remembered, or else
// the remembered one, or medium.
Family chooseFamily(std::optional<Family> given, QSettings& settings);

}  // namespace kelvane::widget
