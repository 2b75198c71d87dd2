/*
 * Provides the Linux side of the system queries: host name, the current user from the password
 * database, the OS version from os-release, and the process name. Also supplies fixed bundle info,
 * a defaults store kept in a JSON file, and the first ordinary UID from login.defs.
 * JsonFileDefaults holds values read from the file and registered fallbacks under one mutex. Each
 * set or remove rereads the file first, then rewrites the whole dictionary. An optional file watch
 * on a dispatcher reloads the store and calls back only when the content really changed.
 */
#include "platform/linux/linux_software.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "foundation/dispatch/dispatch.h"
#include "foundation/files/atomic_replace.h"
#include "foundation/value_json.h"

namespace kelvane::platform::linux_ {

namespace {

constexpr const char* kBundleName = "Kelvane Agent";

// /etc is tried before /usr/lib, and the first matching line wins. A leading quote strips the
// first and last characters, so VERSION_ID="22.04" gives 22.04. A missing file reads as no lines,
// and a missing key gives an empty string.
std::string osReleaseValue(const std::string& key) {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key + "=", 0) != 0) continue;
            auto value = line.substr(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

}  // namespace

// A missing file or no UID_MIN gives 1000. strtoul with base 0 reads "0x3E8" as 1000 and "010" as
// 8. A line with only the key fails extraction and is skipped.
std::uint32_t firstOrdinaryUidFrom(const std::filesystem::path& loginDefs) {
    constexpr std::uint32_t kDefault = 1000;
    std::ifstream in(loginDefs);
    std::optional<std::uint32_t> found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value, extra;
        if (!(words >> key >> value) || key != "UID_MIN") continue;
        // Like the shadow tools: the last setting counts; its value, quotes aside, is a whole
        // decimal, 0x-hex or 0-octal number, and anything else means the default.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // An empty value or a trailing word discards any earlier setting, so the default applies
        // unless a later line is valid.
        if (value.empty() || words >> extra) {
            found.reset();
            continue;
        }
        errno = 0;
        char* end = nullptr;
        unsigned long number = std::strtoul(value.c_str(), &end, 0);
        // Rejects trailing characters, range errors, a leading minus (which strtoul would wrap to
        // a huge number) and anything above 32 bits.
        bool valid = errno == 0 && end && *end == '\0' && value[0] != '-' && number <= 0xFFFFFFFFul;
        found = valid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(number)) : std::nullopt;
    }
    return found.value_or(kDefault);
}

std::string LinuxSystemInfo::computerName() const {
    char name[256] = {};
    // The last byte is kept back so the buffer stays terminated even if the name is truncated. A
    // failure gives an empty name.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Looks up the real uid of this process. A missing entry, or one that does not fit the 16 KiB
// buffer, gives nullopt.
std::optional<ConsoleUserInfo> LinuxSystemInfo::consoleUser() const {
    const uid_t uid = ::getuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return ConsoleUserInfo{found->pw_name, static_cast<std::uint32_t>(uid)};
}

std::string LinuxSystemInfo::osProductVersion() const {
    return osReleaseValue("VERSION_ID");
}

std::string LinuxSystemInfo::processName() const {
    // glibc sets this to the last path component of argv[0].
    return program_invocation_short_name;
}

// A missing file leaves the store empty and writable. A file that cannot be parsed, or is not a
// JSON object, is recorded in loadProblem_ and blocks every later save until a reload succeeds.
JsonFileDefaults::JsonFileDefaults(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    try {
        auto json = parseJson(in);
        if (!json.is_object()) throw std::invalid_argument("not a JSON object");
        stored_ = *fromJson(json).dictionary();
    } catch (const std::exception& e) {
        // Keep the user's file as it is rather than overwrite what we could not read.
        loadProblem_ = file_.string() + ": " + e.what();
        writable_ = false;
    }
}

// Stops the watch so the dispatcher never runs a callback holding a pointer to a destroyed object.
JsonFileDefaults::~JsonFileDefaults() {
    stopFollowingChanges();
}

// A file that went away, or that holds no JSON object (another program in the middle of
// writing it in place), changes nothing: the values stay as they were.
bool JsonFileDefaults::reloadLocked() {
    // The caller holds mutex_. Returns true only when the file parsed and its dictionary differs
    // from what is held.
    std::ifstream in(file_, std::ios::binary);
    if (!in) return false;
    try {
        auto json = parseJson(in);
        if (!json.is_object()) return false;
        auto stored = *fromJson(json).dictionary();
        // A file we could not read at start has been made readable: from now on it is ours too.
        writable_ = true;
        if (stored == stored_) return false;
        stored_ = std::move(stored);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void JsonFileDefaults::registerDefaults(const Dictionary& values) {
    std::lock_guard lock(mutex_);
    merge(registered_, values);
}

std::optional<Value> JsonFileDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return storedOrRegistered(stored_, registered_, key);
}

// The file is reread first so that edits made by another program since the last read are kept in
// the rewrite. When the store is not writable, the change lives only in memory.
void JsonFileDefaults::set(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    reloadLocked();
    stored_.insert_or_assign(std::string(key), std::move(value));
    save();
}

void JsonFileDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    reloadLocked();
    if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
    save();
}

void JsonFileDefaults::save() {
    // Parent directories are created with errors ignored. The whole dictionary is written with a
    // trailing newline through replaceFileContents.
    if (!writable_) return;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    files::replaceFileContents(file_, toJsonText(Value(stored_)) + "\n");
}

// Our own writes wake the watch too; they change nothing on reading, so nobody hears of them.
void JsonFileDefaults::followExternalChanges(dispatch::Dispatcher& dispatcher,
                                             std::function<void()> changed) {
    // Any earlier watch is dropped first. The parent directory is created so the watch can be set
    // up before the file exists. A watch whose fd is negative leaves changes unfollowed without
    // any error.
    stopFollowingChanges();
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    auto watch = std::make_unique<FileChangeWatch>(file_);
    if (watch->fd() < 0) return;
    std::lock_guard lock(mutex_);
    dispatcher_ = &dispatcher;
    watch_ = std::move(watch);
    dispatcher.watchFd(watch_->fd(), [this, changed = std::move(changed)] {
        bool reloaded = false;
        {
            std::lock_guard held(mutex_);
            // Checking watch_ under the lock lets a callback that is already queued do nothing
            // once following has stopped. changed runs after the lock is released.
            if (watch_ && watch_->takeEvents()) reloaded = reloadLocked();
        }
        if (reloaded && changed) changed();
    });
}

void JsonFileDefaults::stopFollowingChanges() {
    std::lock_guard lock(mutex_);
    if (!watch_) return;
    // The fd is unregistered before the watch is dropped, so the dispatcher is not left holding an
    // fd the watch owned. Calling this while not following does nothing.
    dispatcher_->unwatchFd(watch_->fd());
    watch_.reset();
    dispatcher_ = nullptr;
}

// The dictionary is built once, on first use. Keys it does not hold give nullopt.
std::optional<Value> CompiledBundleInfo::value(std::string_view key) const {
    static const Dictionary info{{"CFBundleName", Value(kBundleName)},
                                 {"CFBundleIdentifier", Value("com.tessaro.KelvaneAgent")},
                                 {"CFBundleShortVersionString", Value("0.1.0")},
                                 {"CFBundleVersion", Value("1")},
                                 // A day between update checks and between upload passes.
                                 {"TSCheckForUpdate", Value(std::int64_t{86400})},
                                 {"TSLogUploadInterval", Value(std::int64_t{86400})}};
    if (auto v = find(info, key)) return *v;
    return std::nullopt;
}

// defaults is built from paths, so this relies on paths being declared first, since members are
// initialized in declaration order.
LinuxSoftware::LinuxSoftware()
    : paths(LinuxPaths::forCurrentUser()), defaults(paths.defaultsFile(kBundleName)) {}

}  // namespace kelvane::platform::linux_
