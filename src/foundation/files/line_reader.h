#pragma once
// Reads a text file line by line in fixed-size chunks, so that a log of any size costs one chunk
// of memory plus the line being assembled, never the whole file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

namespace kelvane::files {

// Longest part of one line handed to the caller; the rest of a longer line is skipped, so a file
// without line feeds cannot make the reader hold all of it.
inline constexpr std::size_t kDefaultMaxLineBytes = std::size_t{64} * 1024;

// Calls `onLine` with every piece of the file split at line feeds (the line feed not included),
// in file order, and returns the number of pieces. A file that ends with a line feed has a last,
// empty piece; an empty file has none. Only regular files are read: anything else (a missing
// file, a folder, a device, a pipe) gives nothing and sets `error`.
std::optional<std::uint64_t> forEachLine(const std::filesystem::path& file,
                                         const std::function<void(std::string_view)>& onLine,
                                         std::error_code& error,
                                         std::size_t maxLineBytes = kDefaultMaxLineBytes);

}  // namespace kelvane::files
