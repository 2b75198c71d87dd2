// kelvane-tray-pixmaps OUT_FOLDER SVG…: draws each SVG icon at the sizes panels use (22 and 44
// pixels) into OUT_FOLDER/NAME.argb, the pixels a tray item sends to trays that draw pixels
// rather than look icons up by name. Runs at build time; the agent reads the files.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr int kSizes[] = {22, 44};

void writeBigEndian32(std::ofstream& out, std::uint32_t value) {
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 8), static_cast<char>(value)};
    out.write(bytes, 4);
}

bool drawIcon(const std::filesystem::path& svg, const std::filesystem::path& out) {
    QSvgRenderer renderer(QString::fromStdString(svg.string()));
    if (!renderer.isValid()) return false;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    for (int side : kSizes) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
        writeBigEndian32(file, static_cast<std::uint32_t>(side));
        writeBigEndian32(file, static_cast<std::uint32_t>(side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) writeBigEndian32(file, straight.pixel(x, y));  // 0xAARRGGBB
    }
    return static_cast<bool>(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: kelvane-tray-pixmaps OUT_FOLDER SVG...\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path svg = argv[i];
        if (!drawIcon(svg, folder / (svg.stem().string() + ".argb"))) {
            std::fprintf(stderr, "kelvane-tray-pixmaps: cannot draw %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
