#pragma once
// Desktop entries (freedesktop.org Desktop Entry files, "com.tessaro.Kelvane.desktop"): found
// in the applications folders of the XDG data directories, read for the keys that launching
// needs, and their Exec line split into the program's arguments by the entry rules — quoting
// and escapes, field codes filled in or dropped — so that it can run without a shell.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform::desktop_dbus {

struct DesktopEntry {
    std::filesystem::path file;
    std::string name;
    std::string icon;
    std::string exec;  // the Exec value with the string escapes resolved, quoting still in place
    bool dbusActivatable = false;
    bool hidden = false;  // "Hidden=true": the entry counts as deleted
};

// Where applications' entries live, most important first: $XDG_DATA_HOME (or ~/.local/share),
// then each folder of $XDG_DATA_DIRS (or /usr/local/share:/usr/share), each with
// "applications" appended.
std::vector<std::filesystem::path> applicationFolders();

// The first entry file named `desktopId` ("com.tessaro.Kelvane.desktop") in the folders.
std::optional<std::filesystem::path> findDesktopEntry(std::string_view desktopId,
                                                      const std::vector<std::filesystem::path>& folders);

// The [Desktop Entry] group of a file; nothing, with the reason in `why`, for a file that
// cannot be read or has no such group.
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file, std::string& why);

// The Exec line as arguments: %f %F %u %U (no files are given) and the deprecated codes
// dropped, %i → "--icon" and the icon, %c → the name, %k → the entry's file, %% → %. Nothing,
// with the reason, for an unknown field code, an unterminated quote or an empty line.
std::optional<std::vector<std::string>> execArguments(const DesktopEntry& entry, std::string& why);

}  // namespace kelvane::platform::desktop_dbus
