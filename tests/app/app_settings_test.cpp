// The window's own settings file: what it reads back, and what it makes of a file edited by hand.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QSettings>

#include "app/app_settings.h"

namespace kelvane::app {
namespace {

// Each case writes the INI file by hand under "[General]", the section QSettings uses for keys
// outside any group; a threshold of 0 or 51, one that is not a number, or a non-boolean "yes"
// gives back the plain defaults, while 12 and 20 are kept.
TEST(AppSettingsTest, ReadsBackWhatItSavedAndDefaultsWhatItCannotUse) {
    const auto file =
        std::filesystem::temp_directory_path() / ("kelvane-app-settings-" + std::to_string(::getpid()));
    const QString path = QString::fromStdString(file.string());
    struct Case {
        const char* text;
        AppSettings expected;
    } cases[] = {
        {"", AppSettings{}},
        {"lowLifeThreshold=12\nautomaticUpdateChecks=true\nuploadHistory=false\n", {12, true, false}},
        {"lowLifeThreshold=0\nuploadHistory=yes\n", AppSettings{}},
        {"lowLifeThreshold=51\n", AppSettings{}},
        {"lowLifeThreshold=ten\n", AppSettings{}},
    };
    for (const auto& c : cases) {
        std::ofstream(file) << "[General]\n" << c.text;
        const QSettings store(path, QSettings::IniFormat);
        EXPECT_EQ(loadAppSettings(store), c.expected) << c.text;
    }
    {
        QSettings store(path, QSettings::IniFormat);
        saveAppSettings(store, {20, false, true});
    }
    const QSettings store(path, QSettings::IniFormat);
    EXPECT_EQ(loadAppSettings(store), (AppSettings{20, false, true}));
    // The file is named after the process id so parallel runs do not share it.
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace kelvane::app
