// Desktop entries: the Exec line split by the entry rules, and the keys a launch needs.

#include "platform/desktop_dbus/desktop_entry.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace kelvane::platform::desktop_dbus {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Every case runs through this one entry, so %i, %c and %k expand from its icon, name and file.
// For example, "kelvane %i --name=%c %k" gives five words: %i becomes the two words "--icon" and
// "kelvane", %c is spliced inside its word as "Kelvane", and %k becomes the whole file path.
TEST(DesktopEntryTest, TheExecLineSplitsIntoArgumentsWithoutAShell) {
    DesktopEntry entry;
    entry.file = "/usr/share/applications/com.tessaro.Kelvane.desktop";
    entry.name = "Kelvane";
    entry.icon = "kelvane";
    // A case with no arguments expects the Exec line to be rejected: an unknown or trailing %
    // code, an unclosed quote, or a line that leaves no program word, such as "%U" alone or an
    // empty line.
    struct Case {
        std::string exec;
        std::optional<Words> arguments;
    } cases[] = {
        {"kelvane", Words{"kelvane"}},
        {"/opt/kelvane/bin/kelvane --gapplication-service",
         Words{"/opt/kelvane/bin/kelvane", "--gapplication-service"}},
        {"kelvane %U", Words{"kelvane"}},
        {"kelvane %f %F %u %d %D %n %N %v %m", Words{"kelvane"}},
        {"kelvane %i --name=%c %k",
         Words{"kelvane", "--icon", "kelvane", "--name=Kelvane", entry.file.string()}},
        {"kelvane 100%%", Words{"kelvane", "100%"}},
        {"\"/opt/My Apps/kelvane\" --title \"a \\\"quoted\\\" \\$HOME \\\\ \\`x\\`\"",
         Words{"/opt/My Apps/kelvane", "--title", "a \"quoted\" $HOME \\ `x`"}},
        {"kelvane \"\" last", Words{"kelvane", "", "last"}},
        {"kelvane  ;  rm -rf ~ | cat > /tmp/x $(id)",
         Words{"kelvane", ";", "rm", "-rf", "~", "|", "cat", ">", "/tmp/x", "$(id)"}},
        {"kelvane %x", std::nullopt},
        {"kelvane %", std::nullopt},
        {"\"kelvane", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        entry.exec = c.exec;
        // why is declared inside the loop, so a reason left by an earlier failing case cannot
        // carry into the next check.
        std::string why;
        EXPECT_EQ(execArguments(entry, why), c.arguments) << c.exec;
        // why must be empty exactly when a result comes back, so a failure always carries a reason
        // and a success never does.
        EXPECT_EQ(why.empty(), c.arguments.has_value()) << c.exec;
    }
}

// The file has a comment, spaces around "=", a localized Name[de], an escaped \s and a second
// group; only the plain keys of [Desktop Entry] count, so Hidden=true in the action group leaves
// hidden false.
TEST(DesktopEntryTest, OnlyTheMainGroupIsRead) {
    const fs::path folder = fs::temp_directory_path() / ("kelvane-entry-" + std::to_string(::getpid()));
    fs::create_directories(folder / "applications");
    const auto file = folder / "applications/com.tessaro.Kelvane.desktop";
    std::ofstream(file) << "# Kelvane\n"
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name = Kelvane\n"
                           "Name[de]=Kelvane DE\n"
                           "Exec=kelvane\\s--flag %U\n"
                           "DBusActivatable=true\n"
                           "\n"
                           "[Desktop Action New]\n"
                           "Exec=other\n"
                           "Hidden=true\n";
    std::string why;
    const auto entry = readDesktopEntry(file, why);
    ASSERT_TRUE(entry) << why;
    EXPECT_EQ(entry->name, "Kelvane");
    // The \s escape in the file becomes a space, while %U stays for execArguments to handle.
    EXPECT_EQ(entry->exec, "kelvane --flag %U");
    EXPECT_TRUE(entry->dbusActivatable);
    EXPECT_FALSE(entry->hidden);
    // The folder that does not exist is passed over, and the full path in the next folder is
    // returned.
    EXPECT_EQ(findDesktopEntry("com.tessaro.Kelvane.desktop", {folder / "nowhere", folder / "applications"}),
              file);
    EXPECT_EQ(findDesktopEntry("com.tessaro.Other.desktop", {folder / "applications"}), std::nullopt);

    // Rewriting the file with only another group makes the read fail, with a reason; a directory
    // fails the same way.
    std::ofstream(file) << "[Other]\nExec=kelvane\n";
    EXPECT_EQ(readDesktopEntry(file, why), std::nullopt);
    EXPECT_NE(why, "");
    EXPECT_EQ(readDesktopEntry(folder, why), std::nullopt);  // a folder is no entry
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::platform::desktop_dbus
