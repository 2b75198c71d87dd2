#pragma once
// The helper's file work: paths of the computer's own layout, placed under a root folder ("/" on
// Linux, the sandbox root on the simulated computer). Removal never follows a symbolic link: a
// link is removed as a link, and a folder's contents are reached only through the folder itself.
// A removal on behalf of a user runs with that user's rights (when the process has root's to
// give up), so a folder the user controls cannot point root's rights anywhere else.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/helper_system.h"

namespace kelvane::platform {

// A file's owner and mode; "-" and nullopt where they could not be read.
struct FileOwnership {
    std::string owner = "-", group = "-";
    std::optional<std::uint32_t> ownerID, groupID;
    std::string permissions = "-";  // the permission bits in octal ("644")
};

class HelperFiles {
  public:
    // `actAsUsers`: removals for a user switch to that user's file rights. Off on the simulated
    // computer, whose files all belong to whoever runs it.
    HelperFiles(std::filesystem::path root, bool actAsUsers)
        : root_(std::move(root)), actAsUsers_(actAsUsers) {}

    bool exists(const std::string& path) const;
    // Copies a file or a folder with its contents (links stay links); false when anything failed.
    bool copy(const std::string& from, const std::string& to) const;
    // Removes a file, a link or a folder with its contents; false when it was not there or
    // anything in it stayed.
    bool remove(const std::string& path, const UserAccount* asUser = nullptr) const;
    // The names in a folder; nullopt when it cannot be read or is a link.
    std::optional<std::vector<std::string>> list(const std::string& folder) const;
    // Every path below a folder (recursively, never through a link) whose last component passes.
    std::vector<std::string> findBelow(const std::string& folder,
                                       const std::function<bool(const std::string& name)>& keep) const;
    FileOwnership ownership(const std::string& path) const;

    // Where a path of the computer's layout is on this machine.
    std::filesystem::path local(const std::string& path) const;

  private:
    std::filesystem::path root_;
    bool actAsUsers_;
};

}  // namespace kelvane::platform
