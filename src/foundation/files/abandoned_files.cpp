#include "foundation/files/abandoned_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "foundation/files/unique_fd.h"

namespace kelvane::files {

void holdWhileWriting(int fd) {
    // Never waits: a new file with a name of its own is held by nobody else, except by a cleanup
    // that is about to remove it, and then the writer's rename fails and reports it.
    ::flock(fd, LOCK_EX | LOCK_NB);
}

bool removeIfAbandoned(const std::filesystem::path& file) {
    struct stat named {};
    if (::lstat(file.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    // O_NOFOLLOW and the identity check below: the name may have been swapped for a link since.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino)
        return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its writer is alive
    return ::unlink(file.c_str()) == 0;
}

std::vector<std::string> removeAbandoned(const std::filesystem::path& folder,
                                         const std::function<bool(std::string_view name)>& isOurs) {
    std::vector<std::string> removed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (isOurs(name) && removeIfAbandoned(it->path())) removed.push_back(std::move(name));
    }
    return removed;
}

}  // namespace kelvane::files
