#pragma once
// A file that grows by whole records: each record is handed to the kernel in one write on a
// descriptor opened with O_APPEND (for reading too, to look at the last byte), so it lands at the
// end even if the file grew since it was opened, and a record that cannot be written completely
// is taken back, so the file never ends in a piece of one.
//
// The take-back cuts the file to the size it had before the record, so callers serialise the
// writers of one file among themselves (another writer's record could otherwise be cut off).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "foundation/files/unique_fd.h"

namespace kelvane::files {

class AppendFile {
  public:
    // Opens the file for appending, creating it empty (mode 0666 less the umask) when missing.
    // Check isOpen(); `error` says why it failed.
    static AppendFile open(const std::filesystem::path& file, std::error_code& error);

    bool isOpen() const { return fd_.valid(); }

    // The size in bytes now; nothing (and `error` set) when it cannot be read.
    std::optional<std::uint64_t> size(std::error_code& error) const;

    // The last byte of the file; nothing when the file is empty or cannot be read.
    std::optional<char> lastByte() const;

    // Appends all of `bytes`. On failure the file keeps its previous size and the error is
    // returned.
    std::error_code append(std::string_view bytes);

  private:
    explicit AppendFile(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace kelvane::files
