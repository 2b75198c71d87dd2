/*
 * Watches a file's parent folder through a non-blocking inotify descriptor and reports whether any
 * queued event names the file. The constructor sets up the watch, takeEvents drains the queue and
 * the destructor closes the descriptor. On any set-up failure fd_ stays -1, and takeEvents then
 * always returns false.
 */
#include "platform/linux/file_change_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace kelvane::platform::linux_ {

FileChangeWatch::FileChangeWatch(std::filesystem::path file) : file_(std::move(file)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // A bare file name has an empty parent path, so the current folder is watched instead.
    const auto folder = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    // A write in place ends with IN_CLOSE_WRITE; a replacement arrives with IN_MOVED_TO.
    if (inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0) {
        ::close(fd_);
        // Resetting to -1 keeps takeEvents and the destructor away from the descriptor just
        // closed.
        fd_ = -1;
    }
}

FileChangeWatch::~FileChangeWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileChangeWatch::takeEvents() {
    if (fd_ < 0) return false;
    bool aboutTheFile = false;
    alignas(inotify_event) char buffer[4096];
    const auto name = file_.filename().string();
    for (;;) {
        // Because the descriptor is non-blocking, read returns -1 once the queue is empty, which
        // ends the loop; every wake-up therefore drains all pending events.
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            // The header is copied out rather than cast in place. Its name follows NUL-padded to
            // event.len bytes, so each step advances by header size plus len.
            std::memcpy(&event, buffer + at, sizeof event);
            const char* eventName = buffer + at + sizeof(inotify_event);
            // Events with no name, about the folder itself, are skipped.
            if (event.len > 0 && name == eventName) aboutTheFile = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    return aboutTheFile;
}

}  // namespace kelvane::platform::linux_
