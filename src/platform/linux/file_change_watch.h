#pragma once
// Tells when a file is written or replaced, with inotify on its folder: a program that replaces
// the file atomically (a new file renamed over it) is seen as well as one that writes it in place.
// The descriptor is for a poll loop (Dispatcher::watchFd); takeEvents reads what woke it.

#include <filesystem>

namespace kelvane::platform::linux_ {

class FileChangeWatch {
  public:
    // The folder must exist; fd() is -1 when it cannot be watched (no folder, no inotify left).
    explicit FileChangeWatch(std::filesystem::path file);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    int fd() const { return fd_; }
    // Reads every pending event without blocking; true when one was about the file.
    bool takeEvents();

  private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace kelvane::platform::linux_
