/*
 * Turns a widget layout into pixels or a file. renderWidgetImage paints onto a transparent image
 * sized from the family's point size times the scale. pngBytes encodes that image. svgBytes paints
 * the same layout into an SVG generator whose view box is in points, so paintWidget needs no
 * scaling there. writeWidgetPicture picks the encoder by extension, writes the bytes with
 * replaceFileContents, and turns every failure into a message, with "" meaning success.
 */
#include "widget/qt/widget_picture.h"

#include <QBuffer>
#include <QSvgGenerator>

#include "foundation/files/atomic_replace.h"
#include "widget/qt/widget_geometry.h"
#include "widget/qt/widget_painter.h"

namespace kelvane::widget {

namespace {

QByteArray pngBytes(const WidgetLayout& layout, double scale) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // If the save fails, bytes stays empty, and writeWidgetPicture reports that as a picture that
    // could not be drawn.
    renderWidgetImage(layout, scale).save(&buffer, "PNG");
    return bytes;
}

QByteArray svgBytes(const WidgetLayout& layout, double scale) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    const QSizeF points = familySize(layout.family);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // The output size is in pixels while the view box stays in points; for example, a 100 × 50
    // point family at scale 2 gives a 200 × 100 picture drawn in the same points.
    generator.setSize((points * scale).toSize());
    generator.setViewBox(QRectF(QPointF(0, 0), points));
    generator.setTitle(QStringLiteral("Kelvane SSD Status"));
    QPainter painter(&generator);
    paintWidget(painter, layout);
    // Ending the painter finishes the generator's output into bytes before they are returned.
    painter.end();
    return bytes;
}

}  // namespace

QImage renderWidgetImage(const WidgetLayout& layout, double scale) {
    QImage image((familySize(layout.family) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Scaling the painter lets paintWidget keep working in points while the image is in pixels.
    painter.scale(scale, scale);
    paintWidget(painter, layout);
    return image;
}

std::string writeWidgetPicture(const WidgetLayout& layout, const std::filesystem::path& file, double scale) {
    // The comparison is case-sensitive, so a name ending in ".PNG" is refused with the extension
    // message.
    const auto extension = file.extension().string();
    QByteArray bytes;
    if (extension == ".png")
        bytes = pngBytes(layout, scale);
    else if (extension == ".svg")
        bytes = svgBytes(layout, scale);
    else
        return "the picture's name must end in .png or .svg: " + file.string();
    // An empty result from either encoder stops here, so the file is never replaced with nothing.
    if (bytes.isEmpty()) return "the picture could not be drawn";
    if (auto error = files::replaceFileContents(
            file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return "cannot write " + file.string() + ": " + error.message();
    return "";
}

}  // namespace kelvane::widget
