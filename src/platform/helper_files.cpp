#include "platform/helper_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kelvane::platform {

namespace fs = std::filesystem;

namespace {

// The entries of an open folder, without "." and ".."; takes the descriptor.
std::optional<std::vector<std::string>> namesIn(int folder) {
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes `name` inside the open folder `parent`: a folder with everything in it, anything else
// (a link included) by unlinking it. Nothing is ever reached through a link.
bool removeAt(int parent, const std::string& name) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0;
    int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    int listing = ::dup(folder);
    auto names = listing >= 0 ? namesIn(listing) : std::nullopt;
    bool complete = names.has_value();
    for (const auto& child : names.value_or(std::vector<std::string>{}))
        complete = removeAt(folder, child) && complete;
    ::close(folder);
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && complete;
}

// Opens a folder for listing or removing in it; a link in its place is refused. A trailing "/"
// would make the system follow that link, so it goes first.
int openFolder(const fs::path& folder) {
    std::string path = folder.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Runs `work` on a thread that has the user's file rights and supplementary groups none (the
// raw system calls change only the calling thread; the C library's wrappers would change every
// thread of the process). False when the rights could not be taken: nothing is done then.
template <typename Work>
bool withFileRightsOf(const UserAccount& user, Work work) {
    bool done = false;
    std::thread worker([&] {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0) return;
        ::syscall(SYS_setfsgid, user.gid);
        ::syscall(SYS_setfsuid, user.uid);
        // Called with an id no one has, each only tells the current one.
        if (static_cast<std::uint32_t>(::syscall(SYS_setfsuid, -1)) != user.uid ||
            static_cast<std::uint32_t>(::syscall(SYS_setfsgid, -1)) != user.gid)
            return;
        done = work();
    });
    worker.join();
    return done;
}

std::string accountName(uid_t uid) {
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return "-";
    return found->pw_name;
}

std::string groupName(gid_t gid) {
    group entry{}, *found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return "-";
    return found->gr_name;
}

}  // namespace

fs::path HelperFiles::local(const std::string& path) const {
    return root_ / fs::path(path).relative_path();
}

bool HelperFiles::exists(const std::string& path) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(local(path), ec));
}

bool HelperFiles::copy(const std::string& from, const std::string& to) const {
    std::error_code ec;
    fs::create_directories(local(to).parent_path(), ec);
    fs::copy(local(from), local(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

bool HelperFiles::remove(const std::string& path, const UserAccount* asUser) const {
    const fs::path target = local(path).lexically_normal();
    const fs::path name = target.has_filename() ? target.filename() : target.parent_path().filename();
    const fs::path parent = target.has_filename() ? target.parent_path() : target.parent_path().parent_path();
    if (name.empty() || name == "..") return false;
    auto removal = [&] {
        int folder = openFolder(parent);
        if (folder < 0) return false;
        bool removed = removeAt(folder, name);
        ::close(folder);
        return removed;
    };
    if (asUser && actAsUsers_ && ::geteuid() == 0 && asUser->uid != 0)
        return withFileRightsOf(*asUser, removal);
    return removal();
}

std::optional<std::vector<std::string>> HelperFiles::list(const std::string& folder) const {
    int fd = openFolder(local(folder));
    if (fd < 0) return std::nullopt;
    return namesIn(fd);
}

std::vector<std::string> HelperFiles::findBelow(const std::string& folder,
                                                const std::function<bool(const std::string&)>& keep) const {
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(local(folder), fs::directory_options::skip_permission_denied, ec),
        end;
    const fs::path base = fs::path(folder);
    for (; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!keep(name)) continue;
        found.push_back((base / it->path().lexically_relative(local(folder))).string());
        // Removed whole, so nothing inside needs to be listed again.
        if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
    }
    return found;
}

FileOwnership HelperFiles::ownership(const std::string& path) const {
    struct stat st {};
    if (::lstat(local(path).c_str(), &st) != 0) return {};
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return {accountName(st.st_uid), groupName(st.st_gid), st.st_uid, st.st_gid, mode};
}

}  // namespace kelvane::platform
