#include "widget/qt/widget_assets.h"

#include <QString>

namespace kelvane::widget {

namespace {

struct NamedColour {
    std::string_view name;
    QColor colour;
};

// A slate that darkens downwards; light text and both gauge colours read well on it.
const NamedColour kColours[] = {
    {"WidgetBackground", QColor(0x3b, 0x48, 0x56)},
    {"DarkerBackground", QColor(0x1b, 0x22, 0x2a)},
    {"Text", QColor(0xf2, 0xf4, 0xf6)},
    {"Track", QColor(0x8e, 0x8e, 0x93, 178)},  // grey at 0.7 opacity
};

}  // namespace

QColor widgetColour(std::string_view name) {
    for (const auto& named : kColours)
        if (named.name == name) return named.colour;
    return QColor(Qt::magenta);
}

QColor gaugeColour(GaugeColour colour) {
    return colour == GaugeColour::Green ? QColor(0x34, 0xc7, 0x59) : QColor(0xff, 0xcc, 0x00);
}

std::shared_ptr<QSvgRenderer> widgetPicture(std::string_view name) {
    auto picture = std::make_shared<QSvgRenderer>(
        QStringLiteral(":/kelvane/icons/") +
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(".svg"));
    return picture->isValid() ? picture : nullptr;
}

}  // namespace kelvane::widget
