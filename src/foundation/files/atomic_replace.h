#pragma once
// Replaces a file's contents so that a crash at any moment leaves either the old file or the
// new one under its name, never a mixture or a truncated file. The new contents go to a hidden
// file in the same folder (same file system, so the rename is atomic), are flushed to the disk,
// renamed over the old name, and the folder is flushed so that the rename itself lasts.
//
// The new file keeps the permission bits of the file it replaces. The hidden file is held
// (see abandoned_files.h) until it has taken the target's name, so that the rest of a killed
// replacement can be told from one in progress.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// Whether `name` is that of a hidden file a replacement of `target` makes, exactly:
// "." + the target's name (its first 200 bytes) + "." + 16 hexadecimal digits + ".tmp".
bool isReplacementTemporary(const std::filesystem::path& target, std::string_view name);

// Removes the hidden files that replacements of `target` left behind when their process was
// killed, and returns their names; those of a replacement in progress stay.
std::vector<std::string> removeAbandonedReplacements(const std::filesystem::path& target);

}  // namespace kelvane::files
