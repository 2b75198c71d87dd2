#pragma once
// Temporary files that a writer leaves behind when it is killed before it renames them into
// place. A writer holds an exclusive advisory lock (flock) on its temporary file from creation
// until the file has its final name; the kernel drops the lock when the writer dies. A leftover
// whose lock can be taken therefore has no writer any more and may go, while a file another
// process is still writing stays, whatever the two processes are.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::files {

// Marks the open file `fd` as being written by this process, until the last descriptor of its
// open file is closed.
void holdWhileWriting(int fd);

// Removes `file` when it is a regular file (a link, a folder, a FIFO or a device is never
// opened through its name) that no writer holds. True when it was removed.
bool removeIfAbandoned(const std::filesystem::path& file);

// Removes every abandoned file of `folder` whose name `isOurs` accepts, and returns their names.
// A folder that cannot be read removes nothing.
std::vector<std::string> removeAbandoned(const std::filesystem::path& folder,
                                         const std::function<bool(std::string_view name)>& isOurs);

}  // namespace kelvane::files
