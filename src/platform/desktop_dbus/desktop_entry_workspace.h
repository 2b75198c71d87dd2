#pragma once
// The applications of a Linux desktop, known by the identifier that names their desktop entry
// ("com.tessaro.Kelvane" → "com.tessaro.Kelvane.desktop"):
//
// - installed: the entry is found in the XDG data directories (and not Hidden);
// - running: its bus name (the identifier) is owned on the session bus, or a process of this
//   user runs its Exec program (directly, or as the script an interpreter runs);
// - opened: through D-Bus activation (org.freedesktop.Application.Activate on the bus name)
//   when the entry is DBusActivatable, else by running its Exec line as an argument vector,
//   in a session of its own, never through a shell.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace kelvane::platform::dbus {
class BusConnection;
}

namespace kelvane::platform::desktop_dbus {

class DesktopEntryWorkspace : public Workspace {
  public:
    // Starts a program with these arguments and lets it run; false when it cannot start.
    using Spawn = std::function<bool(const std::vector<std::string>& arguments)>;

    struct Settings {
        std::vector<std::filesystem::path> applicationFolders;  // see applicationFolders()
        Spawn spawn;                                            // default: spawnDetached
        std::filesystem::path procRoot = "/proc";
        std::chrono::milliseconds activationTimeout{10000};
    };
    static Settings defaultSettings();

    // sessionBus may be null: then nothing counts as running by its bus name, and activatable
    // entries start through their Exec line.
    DesktopEntryWorkspace(dbus::BusConnection* sessionBus, Settings settings = defaultSettings());

    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    bool openApplication(const std::string& bundleIdentifier) override;
    bool isApplicationRunning(const std::string& bundleIdentifier) const override;

  private:
    bool busNameOwned(const std::string& name) const;
    bool activate(const std::string& name);
    bool processRuns(const std::filesystem::path& program) const;

    dbus::BusConnection* bus_;
    Settings settings_;
};

// Runs a program (found on PATH when its name has no slash) with standard input from
// /dev/null, in a new session, and reaps it when it ends.
bool spawnDetached(const std::vector<std::string>& arguments);

// "file://" and the path, each byte outside the unreserved set and "/" percent-encoded.
std::string fileUrl(const std::filesystem::path& path);

}  // namespace kelvane::platform::desktop_dbus
