#pragma once
// A widget layout as a picture: an image in memory, or a PNG or SVG file.

#include <filesystem>
#include <string>

#include <QImage>

#include "widget/widget_layout.h"

namespace kelvane::widget {

// The widget at `scale` pixels a point.
QImage renderWidgetImage(const WidgetLayout& layout, double scale);

// Writes a PNG or an SVG, chosen by the file's extension (".png", ".svg"). Returns "" on
// success, otherwise what went wrong; a failed write leaves no partial file behind.
std::string writeWidgetPicture(const WidgetLayout& layout, const std::filesystem::path& file, double scale);

}  // namespace kelvane::widget
