#pragma once
// Reads a whole file that must be an ordinary file of bounded size: what a reader of recorded
// or user-provided data needs when the path might name a folder, a FIFO or a device such as
// /dev/zero (directly or through a link), any of which would block or never end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace kelvane::files {

struct FileProblem {
    enum Kind {
        Missing,     // nothing of that name (or a link to nothing)
        NotRegular,  // a folder, FIFO, device or socket
        TooLarge,    // more than maxBytes bytes
        Unreadable,  // no permission, an I/O error
    } kind;
    std::uintmax_t size = 0;  // TooLarge: the file's size (at least maxBytes + 1)
};

// "is missing", "is not a regular file", "is larger than N bytes", "cannot be read".
std::string describe(const FileProblem& problem, std::size_t maxBytes);

// The file's bytes (following links), or why there are none. Opening never blocks, and no more
// than maxBytes + 1 bytes are ever read.
std::variant<std::string, FileProblem> readRegularFile(const std::filesystem::path& file,
                                                       std::size_t maxBytes);

}  // namespace kelvane::files
