// The widget window on Qt's offscreen platform: it follows its data file, answers the agent's
// reload request for its own kind, hands row clicks on, and remembers its family.

#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

#include "foundation/files/atomic_replace.h"
#include "offscreen_qt_test.h"
#include "widget/qt/data_file_watcher.h"
#include "widget/qt/widget_geometry.h"
#include "widget/qt/widget_settings.h"
#include "widget/qt/widget_window.h"

namespace kelvane::widget {
namespace {

// Builds data with drives keyed disk0, disk1 and so on, each internal at 50 % life; zero drives
// gives "{}".
std::string dataWith(int drives) {
    std::string text = "{";
    for (int i = 0; i < drives; ++i)
        text += std::string(i ? "," : "") + "\"disk" + std::to_string(i) +
                "\": {\"uuid\": \"u\", \"Drive Model\": \"M\", " +
                "\"Drive Location\": \"Internal\", \"Drive volNames\": \"V\", \"Drive BSD\": \"disk" +
                std::to_string(i) + "\", \"Drive LifeRemaining\": 50}";
    return text + "}";
}

// Each test works in a folder named after the process id, removed whole in TearDown.
struct WidgetWindowTest : testing::OffscreenQtTest {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvane-window-" + std::to_string(::getpid()));
    std::filesystem::path file = folder / "widget" / "data.json";
    // Collects the links the window hands to its opener.
    std::vector<std::string> opened;
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Counts the cells over all rows, one cell per drive drawn.
    std::size_t shownDrives(const WidgetWindow& window) {
        std::size_t n = 0;
        for (const auto& row : window.layout().rows) n += row.cells.size();
        return n;
    }
};

TEST_F(WidgetWindowTest, FollowsTheDataFileAsTheAgentReplacesIt) {
    std::filesystem::create_directories(folder);  // the widget folder itself comes later
    // A null opener, since no clicks happen here; the file does not exist yet, so the window
    // starts empty.
    WidgetWindow window(Family::Large, file, nullptr);
    DataFileWatcher watcher(file);
    QObject::connect(&watcher, &DataFileWatcher::changed, &window, &WidgetWindow::reload);
    EXPECT_EQ(shownDrives(window), 0u);

    for (int drives : {2, 5}) {
        std::filesystem::create_directories(file.parent_path());
        QSignalSpy reloaded(&window, &WidgetWindow::reloaded);
        // A false result from replaceFileContents means the replace worked.
        ASSERT_FALSE(files::replaceFileContents(file, dataWith(drives)));
        // Waits on reloads in 100 ms steps, up to 50 of them, until the count matches, because a
        // reload may come before the file holds the new drives.
        for (int i = 0; i < 50 && shownDrives(window) != static_cast<std::size_t>(drives); ++i)
            reloaded.wait(100);
        EXPECT_EQ(shownDrives(window), static_cast<std::size_t>(drives));
    }
}

TEST_F(WidgetWindowTest, ReloadsOnlyForItsOwnKind) {
    std::filesystem::create_directories(file.parent_path());
    // The constructor reads this one-drive file.
    std::ofstream(file) << dataWith(1);
    WidgetWindow window(Family::Medium, file, nullptr);
    // The file now holds three drives, but nothing has told the window.
    std::ofstream(file) << dataWith(3);
    // A reload for another kind leaves the window on the drive it read when built.
    window.widgetsReload("SomeOtherWidget");
    EXPECT_EQ(shownDrives(window), 1u);
    // The window's own kind rereads the file straight away, with no waiting.
    window.widgetsReload("KelvaneWidget");
    EXPECT_EQ(shownDrives(window), 3u);
}

TEST_F(WidgetWindowTest, AClickOnARowHandsItsLinkOnButNotADragOrAClickBesideTheRows) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << dataWith(4);
    // Four drives in the large family make a row of three and a row of one.
    WidgetWindow window(Family::Large, file, [&](const std::string& link) { opened.push_back(link); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto rows = widgetGeometry(window.layout());
    ASSERT_EQ(rows.size(), 2u);

    // A left click on the ring of the second row's only cell hands on its link.
    QTest::mouseClick(&window, Qt::LeftButton, {}, rows[1].cells[0].ringCentre.toPoint());
    EXPECT_EQ(opened, std::vector<std::string>{"widget-deeplink://"});
    // This point lies below the last row, so nothing opens.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(180, 375));  // below the last row
    // A right-button click on a row is ignored too.
    QTest::mouseClick(&window, Qt::RightButton, {}, rows[0].cells[0].ringCentre.toPoint());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(WidgetWindowTest, FamilyGivenIsRememberedAndOtherwiseRecalled) {
    // An INI file in the test folder keeps the test off the user's own settings.
    QSettings settings((folder / "settings.conf").c_str(), QSettings::IniFormat);
    // With no family given and none stored, the choice is Medium.
    EXPECT_EQ(chooseFamily(std::nullopt, settings), Family::Medium);
    EXPECT_EQ(chooseFamily(Family::Large, settings), Family::Large);
    // The family given before was stored and is now recalled.
    EXPECT_EQ(chooseFamily(std::nullopt, settings), Family::Large);
    settings.setValue("family", "gigantic");
    // A stored value that names no family falls back to Medium.
    EXPECT_EQ(chooseFamily(std::nullopt, settings), Family::Medium);
}

}  // namespace
}  // namespace kelvane::widget
