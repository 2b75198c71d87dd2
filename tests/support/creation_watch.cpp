/*
 * Reports, through an inotify descriptor watching one folder for IN_CREATE, when a file whose name
 * has a given prefix appears while a given process still runs; fd_ stays -1 when either inotify
 * call fails, which valid() exposes.
 */
#include "creation_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvane::testing {

CreationWatch::CreationWatch(const std::filesystem::path& folder)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

CreationWatch::~CreationWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool CreationWatch::await(const std::string& prefix, pid_t pid,
                          std::chrono::steady_clock::time_point deadline) {
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long the end of the process or the deadline can go
        // unnoticed.
        if (::poll(&watch, 1, 50) > 0) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && std::string(event->name).starts_with(prefix)) return true;
                // Events vary in length: the fixed header plus len name bytes; an event with len 0
                // has no name and is skipped.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        int status = 0;
        // An ended process is reaped here, and the wait gives up.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    }
    return false;
}

}  // namespace kelvane::testing
