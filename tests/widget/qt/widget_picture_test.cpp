// Pixel checks on rendered pictures: the colours and places that matter, not whole-image equality.

#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "../../apps/run_program.h"
#include "offscreen_qt_test.h"
#include "widget/qt/widget_geometry.h"
#include "widget/qt/widget_picture.h"

namespace kelvane::widget {
namespace {

// Pictures are rendered at twice the layout size, so layout points are doubled to address pixels.
constexpr double kScale = 2;

// Loose channel bounds instead of exact colours, so the check holds for antialiased arc pixels.
bool isYellow(QColor c) {
    return c.red() > 200 && c.green() > 160 && c.blue() < 90;
}
// Track pixels must match neither this nor isYellow, which the second and fourth cases rely on.
bool isGreen(QColor c) {
    return c.green() > 150 && c.red() < 130 && c.blue() < 140;
}

// Odd numbers make external drives and even ones internal; the life value is what drives the
// gauge.
Drive driveWithLife(int n, std::int64_t life) {
    return Drive{"u", "Model", n % 2 ? "External" : "Internal", "Volume", "disk" + std::to_string(n), life};
}

// Scales a layout point into the image and rounds it to the nearest pixel.
QColor pixelAt(const QImage& image, QPointF point) {
    return image.pixelColor((point * kScale).toPoint());
}

using WidgetPictureTest = testing::OffscreenQtTest;

TEST_F(WidgetPictureTest, ArcIsYellowBelowFivePercentAndGreenAbove) {
    struct Case {
        std::int64_t life;
        double at;  // fraction of the circle from the gauge's start
        bool (*expected)(QColor);
        const char* what;
    };
    // With the arc at life percent of a 0.75 track, 4 % ends at 0.03, so 0.015 is on the arc and
    // 0.3 only on the track; 97 % ends at 0.7275, past 0.5; 50 % ends at 0.375, short of 0.6; 5 %
    // ends at 0.0375 and is green.
    const Case cases[] = {
        {4, 0.015, isYellow, "yellow within a 4 % arc"},
        {4, 0.3, [](QColor c) { return !isYellow(c) && !isGreen(c); }, "only the track beyond it"},
        {97, 0.5, isGreen, "green within a 97 % arc"},
        {50, 0.6, [](QColor c) { return !isGreen(c); }, "only the track beyond a 50 % arc"},
        {5, 0.015, isGreen, "green from 5 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A one-drive entry, whose single drive the small family shows in its only cell.
        DriveEntry entry{{}, {driveWithLife(0, c.life)}};
        const auto layout = layoutWidget(Family::Small, entry);
        const auto image = renderWidgetImage(layout, kScale);
        const auto cell = widgetGeometry(layout)[0].cells[0];
        // The sample point is a fraction of the whole circle measured from the gauge's start,
        // taken on the ring of that one cell.
        const QColor colour = pixelAt(image, pointOnRing(cell, c.at));
        EXPECT_TRUE(c.expected(colour)) << colour.name().toStdString();
    }
}

TEST_F(WidgetPictureTest, SmallFamilyIsOneCentredCell) {
    DriveEntry entry{
        {}, {driveWithLife(0, 97), driveWithLife(1, 96), driveWithLife(2, 95), driveWithLife(3, 94)}};
    const auto image = renderWidgetImage(layoutWidget(Family::Small, entry), kScale);
    // At scale 2 the small picture is 340 pixels square.
    EXPECT_EQ(image.size(), QSize(340, 340));
    // Every gauge pixel of the picture lies within one ring around the middle.
    int left = image.width(), right = 0;
    // Scans every pixel, keeping the leftmost and rightmost green columns.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isGreen(image.pixelColor(x, y))) left = std::min(left, x), right = std::max(right, x);
    // The ring spans its diameter plus one stroke, half a stroke on each side, in pixels; the
    // 4-pixel tolerance allows for antialiasing.
    const double ringPixels = (2 * kRingRadius + kRingLineWidth) * kScale;
    EXPECT_NEAR(right - left, ringPixels, 4);
    // The ring's midpoint must lie within two pixels of the picture's horizontal centre.
    EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 2);
}

TEST_F(WidgetPictureTest, SvgAndPngAreWrittenAndOtherNamesRefused) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kelvane-picture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto layout = layoutWidget(Family::Medium, DriveEntry{{}, {driveWithLife(0, 50)}});

    // An empty string means success, and at scale 1 the medium picture is 364 by 170.
    EXPECT_EQ(writeWidgetPicture(layout, folder / "w.png", 1), "");
    EXPECT_EQ(QImage(QString::fromStdString((folder / "w.png").string())).size(), QSize(364, 170));
    EXPECT_EQ(writeWidgetPicture(layout, folder / "w.svg", 1), "");
    std::ifstream svg(folder / "w.svg");
    std::string text((std::istreambuf_iterator<char>(svg)), {});
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // The SVG's viewBox has the same 364 by 170 layout size as the PNG at scale 1.
    EXPECT_NE(text.find("viewBox=\"0 0 364 170\""), std::string::npos);

    // Any other extension is refused with a message naming the two accepted ones, and no file is
    // written, as checked below.
    EXPECT_NE(writeWidgetPicture(layout, folder / "w.jpg", 1).find(".png or .svg"), std::string::npos);
    // A folder that does not exist is not created, and the write fails with a cannot-write
    // message.
    EXPECT_NE(writeWidgetPicture(layout, folder / "missing" / "w.png", 1).find("cannot write"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "w.jpg"));
    std::filesystem::remove_all(folder);
}

// The program as a user runs it: a data file it cannot read draws the empty widget and says why.
TEST_F(WidgetPictureTest, RenderCommandDrawsTheEmptyEntryForUnreadableData) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kelvane-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The JSON is cut off mid-object, so it cannot be decoded.
    std::ofstream(folder / "data.json") << "{\"disk0\": {\"uuid\": ";
    const auto out = folder / "large.png";
    auto run = kelvane::testing::runProgram({KELVANE_WIDGET_BINARY, "render", "--family", "large", "--data",
                                             (folder / "data.json").string(), "--out", out.string()});
    // Undecodable data is not fatal: the program exits 0 and explains itself on standard error.
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("kelvane-widget: Failed to decode file://"), std::string::npos)
        << run.standardError;
    const QImage image(QString::fromStdString(out.string()));
    // The large picture is 364 by 382.
    ASSERT_EQ(image.size(), QSize(364, 382));
    // No pixel may be green or yellow, so no gauge arc is drawn.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_FALSE(isGreen(image.pixelColor(x, y)) || isYellow(image.pixelColor(x, y)))
                << x << "," << y;

    // An unknown family name ends the program with status 2 and names the bad value.
    run = kelvane::testing::runProgram(
        {KELVANE_WIDGET_BINARY, "render", "--family", "huge", "--out", out.string()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.standardError.find("unknown family: huge"), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::widget
