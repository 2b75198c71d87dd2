// The tray icon's pulse where trays draw pixels: the opacity over time, the frames blended from
// the two icons, the icon files as the build writes them, and the frames stopping with stop().

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/desktop_dbus/icon_pixmaps.h"
#include "platform/desktop_dbus/icon_pulse.h"

namespace kelvane::platform::desktop_dbus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(IconPulseTest, OpacityEasesFromLowToHighAndBackAgain) {
    const PulseAnimation pulse{0.1, 0.9, 0.9, true, true};
    struct Case {
        double seconds, opacity;
    } cases[] = {
        {0.0, 0.1}, {0.45, 0.5}, {0.9, 0.9}, {1.35, 0.5}, {1.8, 0.1}, {2.25, 0.5}, {-1.0, 0.1},
    };
    for (const auto& c : cases) EXPECT_NEAR(pulseOpacity(pulse, c.seconds), c.opacity, 1e-6) << c.seconds;
    // Easing: slow at the ends, quick in the middle.
    EXPECT_LT(pulseOpacity(pulse, 0.09) - 0.1, 0.8 * 0.1 / 2);
    EXPECT_GT(pulseOpacity(pulse, 0.5) - pulseOpacity(pulse, 0.4), 0.8 * 0.1 / 0.9);
    // Without repeating it rests where it ended.
    EXPECT_NEAR(pulseOpacity({0.1, 0.9, 0.9, false, false}, 5.0), 0.9, 1e-6);
}

TEST(IconPulseTest, AFrameIsTheWarningIconAtItsOpacityOverThePlainOne) {
    // Two pixels: opaque black under opaque yellow, and nothing under half-transparent yellow.
    const IconPixmap plain(2, 1, std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0, 0, 0});
    const IconPixmap warning(2, 1, std::vector<std::uint8_t>{255, 248, 197, 24, 128, 248, 197, 24});
    const auto frames = blendPixmaps({plain}, {warning}, 0.5);
    ASSERT_EQ(frames.size(), 1u);
    const auto& pixels = frames[0].get<2>();
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<std::uint8_t>{255, 124, 99, 12}));
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + 4, pixels.end()),
              (std::vector<std::uint8_t>{64, 248, 197, 24}));  // its colour, a quarter opaque
    // Sizes that only one of the icons has make no frame.
    EXPECT_TRUE(blendPixmaps({IconPixmap(1, 1, std::vector<std::uint8_t>(4))}, {warning}, 0.5).empty());
}

TEST(IconPulseTest, IconFilesAreReadWholeOrNotAtAll) {
    const fs::path folder = fs::temp_directory_path() / ("kelvane-pixmaps-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(folder / (name + ".argb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const std::vector<std::uint8_t> onePixel{0, 0, 0, 1, 0, 0, 0, 1, 255, 1, 2, 3};
    std::vector<std::uint8_t> twoSizes = onePixel;
    twoSizes.insert(twoSizes.end(), onePixel.begin(), onePixel.end());
    write("Two", twoSizes);
    write("Short", {0, 0, 0, 1, 0, 0, 0, 1, 255, 1});
    write("Huge", {0, 1, 0, 0, 0, 1, 0, 0});
    write("Empty", {0, 0, 0, 0, 0, 0, 0, 1});
    const IconPixmapFolder icons(folder);

    const auto two = icons.pixmaps("Two");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], IconPixmap(1, 1, std::vector<std::uint8_t>{255, 1, 2, 3}));
    for (const char* name : {"Short", "Huge", "Empty", "Missing", "../Two", ".hidden", ""})
        EXPECT_TRUE(icons.pixmaps(name).empty()) << name;
    EXPECT_TRUE(IconPixmapFolder().pixmaps("Two").empty());
    fs::remove_all(folder);
}

TEST(IconPulseTest, FramesComeWhilePulsingAndNoneAfterStop) {
    std::atomic<int> frames{0};
    IconPulse pulse({0.1, 0.9, 0.9, true, true}, 2ms, [&](double opacity) {
        EXPECT_GE(opacity, 0.1 - 1e-9);
        EXPECT_LE(opacity, 0.9 + 1e-9);
        ++frames;
    });
    pulse.stop();  // harmless before it ever started
    pulse.start();
    pulse.start();  // harmless while pulsing
    while (frames < 3) std::this_thread::sleep_for(1ms);
    pulse.stop();
    const int afterStop = frames;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(frames, afterStop);
    pulse.start();
    while (frames < afterStop + 2) std::this_thread::sleep_for(1ms);
}

}  // namespace
}  // namespace kelvane::platform::desktop_dbus
