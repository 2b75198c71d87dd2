#pragma once
// Watches a folder for new files (inotify), so that a test can act the moment a program it
// runs creates one: kill it in the middle of a write, for instance.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kelvane::testing {

class CreationWatch {
  public:
    // The folder must exist.
    explicit CreationWatch(const std::filesystem::path& folder);
    ~CreationWatch();
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    bool valid() const { return fd_ >= 0; }

    // Waits until a file whose name starts with `prefix` is created in the folder, the process
    // `pid` ends, or the deadline passes; true for the first.
    bool await(const std::string& prefix, pid_t pid, std::chrono::steady_clock::time_point deadline);

  private:
    int fd_ = -1;
};

}  // namespace kelvane::testing
