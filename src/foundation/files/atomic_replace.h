#pragma once
// Replaces a file's contents so that a crash at any moment leaves either the old file or the
// new one under its name, never a mixture or a truncated file. The new contents go to a hidden
// file in the same folder (same file system, so the rename is atomic), are flushed to the disk,
// renamed over the old name, and the folder is flushed so that the rename itself lasts.
//
// The new file keeps the permission bits of the file it replaces.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/files/unique_fd.h"

namespace kelvane::files {

class AtomicReplacement {
  public:
    // Creates the hidden file beside `target`; check error().
    explicit AtomicReplacement(std::filesystem::path target);
    // Removes the hidden file unless commit() succeeded.
    ~AtomicReplacement();
    AtomicReplacement(const AtomicReplacement&) = delete;
    AtomicReplacement& operator=(const AtomicReplacement&) = delete;

    // The first failure so far; once set, write() does nothing and commit() returns it.
    std::error_code error() const { return error_; }

    // Adds bytes to the new contents (buffered).
    void write(std::string_view bytes);

    // Puts the new contents in place of the old file. On failure the old file is untouched.
    std::error_code commit();

    // The hidden file's path (empty when it could not be created); for tests and messages.
    const std::filesystem::path& temporaryPath() const { return temporary_; }

  private:
    void createTemporary();
    void flushBuffer();
    void fail(int errnoValue);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    UniqueFd fd_;
    std::string buffer_;
    std::error_code error_;
    bool committed_ = false;
};

// The whole new contents at once.
std::error_code replaceFileContents(const std::filesystem::path& target, std::string_view contents);

}  // namespace kelvane::files
