/*
 * Finds, checks and starts an application by its bundle identifier through its installed desktop
 * entry. An entry counts only when it is found in the configured folders and is not Hidden. An
 * application counts as running when it owns its bus name, or when a numeric folder under the proc
 * root shows a process whose executable or script is the Exec program. Opening tries
 * org.freedesktop.Application activation for D-Bus-activatable entries first, then runs the Exec
 * arguments through settings_.spawn, which falls back to spawnDetached.
 */
#include "platform/desktop_dbus/desktop_entry_workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dbus/bus_connection.h"
#include "platform/desktop_dbus/desktop_entry.h"

// posix_spawnp is given this environment, so the child inherits the agent's variables.
extern char** environ;

namespace kelvane::platform::desktop_dbus {

namespace fs = std::filesystem;

namespace {

// NameHasOwner waits at most two seconds for its reply.
constexpr std::chrono::milliseconds kBusQueryTimeout{2000};

std::optional<DesktopEntry> installedEntry(const std::string& bundleIdentifier,
                                           const std::vector<fs::path>& folders) {
    // The entry file is looked up as the identifier with ".desktop" appended.
    const auto file = findDesktopEntry(bundleIdentifier + ".desktop", folders);
    if (!file) return std::nullopt;
    std::string why;
    auto entry = readDesktopEntry(*file, why);
    // A file that cannot be read and an entry marked Hidden both count as not installed; the
    // reason is dropped.
    if (!entry || entry->hidden) return std::nullopt;
    return entry;
}

// "com.tessaro.Kelvane" → "/com/tessaro/Kelvane", as org.freedesktop.Application expects.
std::string objectPathOf(const std::string& busName) {
    // For example, "a.b-c" becomes "/a/b_c".
    std::string path = "/" + busName;
    for (auto& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

// Where a program name leads: itself with a slash in it, else the first match on PATH.
std::optional<fs::path> resolveProgram(const std::string& program) {
    std::error_code ec;
    // A name with a slash is taken as a path, relative ones against the current folder.
    // weakly_canonical resolves links so that the result can be compared with a process's exe
    // link.
    if (program.find('/') != std::string::npos) return fs::weakly_canonical(program, ec);
    const char* path = std::getenv("PATH");
    // With PATH unset, a fixed list of standard folders is searched.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const fs::path candidate = fs::path(dirs.substr(0, colon)) / program;
        // The first folder whose file is executable wins.
        if (::access(candidate.c_str(), X_OK) == 0) return fs::weakly_canonical(candidate, ec);
        // The last folder has no colon after it, so the whole rest of the list is consumed and the
        // loop ends.
        dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    }
    return std::nullopt;
}

// cmdline holds the arguments separated and ended by NUL. For "python3\0-u\0/x\0" this gives three
// arguments, and the final NUL leaves start at the size, so no empty argument is added. An
// unreadable file gives none.
std::vector<std::string> commandLineOf(const fs::path& processFolder) {
    std::ifstream in(processFolder / "cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

// The process runs the program itself, or an interpreter runs it as its script (the script is
// then the first or second argument: "python3 [-u] /path/to/program").
bool processRunsProgram(const fs::path& processFolder, const fs::path& program) {
    std::error_code ec;
    // The exe link names the running executable, which is compared with the canonical program
    // path.
    if (fs::read_symlink(processFolder / "exe", ec) == program) return true;
    // Once the exe link cannot be read, cmdline is not looked at either.
    if (ec) return false;  // not ours to look at, or gone
    const auto arguments = commandLineOf(processFolder);
    // Only the second and third arguments are looked at, and only those containing a slash.
    for (std::size_t i = 1; i < std::min<std::size_t>(arguments.size(), 3); ++i) {
        if (arguments[i].find('/') == std::string::npos) continue;
        if (fs::weakly_canonical(arguments[i], ec) == program) return true;
    }
    return false;
}

// Only all-digit names are process folders, so entries such as "self" are skipped.
bool isProcessId(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

DesktopEntryWorkspace::Settings DesktopEntryWorkspace::defaultSettings() {
    Settings settings;
    settings.applicationFolders = applicationFolders();
    settings.spawn = spawnDetached;
    return settings;
}

DesktopEntryWorkspace::DesktopEntryWorkspace(dbus::BusConnection* sessionBus, Settings settings)
    : bus_(sessionBus), settings_(std::move(settings)) {
    // An empty spawn function is replaced so that openApplication can always call it.
    if (!settings_.spawn) settings_.spawn = spawnDetached;
}

std::optional<std::string> DesktopEntryWorkspace::urlForApplication(
    const std::string& bundleIdentifier) const {
    const auto entry = installedEntry(bundleIdentifier, settings_.applicationFolders);
    if (!entry) return std::nullopt;
    // The URL names the entry file, not the program.
    return fileUrl(entry->file);
}

bool DesktopEntryWorkspace::isApplicationRunning(const std::string& bundleIdentifier) const {
    // Owning the bus name is enough on its own, even with no entry installed.
    if (busNameOwned(bundleIdentifier)) return true;
    const auto entry = installedEntry(bundleIdentifier, settings_.applicationFolders);
    if (!entry) return false;
    std::string why;
    const auto arguments = execArguments(*entry, why);
    if (!arguments) return false;
    // Only the first argument, the program, is compared with running processes.
    const auto program = resolveProgram(arguments->front());
    return program && processRuns(*program);
}

bool DesktopEntryWorkspace::openApplication(const std::string& bundleIdentifier) {
    const auto entry = installedEntry(bundleIdentifier, settings_.applicationFolders);
    if (!entry) return false;
    // A failed activation falls back to the Exec line.
    if (entry->dbusActivatable && activate(bundleIdentifier)) return true;
    std::string why;
    const auto arguments = execArguments(*entry, why);
    // This is false when Exec cannot be split or the spawn fails.
    return arguments && settings_.spawn(*arguments);
}

bool DesktopEntryWorkspace::busNameOwned(const std::string& name) const {
    if (!bus_) return false;
    const auto result =
        bus_->callAndWait({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"},
                          "NameHasOwner", {Value(name)}, kBusQueryTimeout);
    // A failed call or an empty reply counts as not owned.
    return result.ok() && !result.values.empty() && result.values.front().toBool();
}

// The bus starts the application when it is not running (its D-Bus service file says how), and
// the application comes forward when it is.
bool DesktopEntryWorkspace::activate(const std::string& name) {
    if (!bus_) return false;
    const auto result = bus_->callAndWait({name, objectPathOf(name), "org.freedesktop.Application"},
                                          "Activate", {Value(Dictionary{})}, settings_.activationTimeout);
    return result.ok();
}

bool DesktopEntryWorkspace::processRuns(const fs::path& program) const {
    std::error_code ec;
    // An error while listing the folder ends the scan, which then reports no match.
    for (fs::directory_iterator it(settings_.procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        if (isProcessId(it->path().filename().string()) && processRunsProgram(it->path(), program))
            return true;
    }
    return false;
}

bool spawnDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    // The list needs one slot more than the arguments for the null pointer that ends argv.
    argv.reserve(arguments.size() + 1);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads its standard input from /dev/null; its output and errors go wherever the
    // agent's do.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts a session of its own, apart from the agent's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH and returns nonzero on failure.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    // The application outlives the request; its exit status is nobody's business but the
    // process table's, so it is collected and dropped.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

std::string fileUrl(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char byte : path.string()) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += byte;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

}  // namespace kelvane::platform::desktop_dbus
