#pragma once
// Reads the beginning of a file without touching the rest: what a reader of a header needs
// from a file that may have grown to any size.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelvane::files {

// The first `maxBytes` bytes of the file, or all of it when it is shorter. Nothing (and `error`
// set) when the file cannot be opened or read.
std::optional<std::string> readPrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                      std::error_code& error);

}  // namespace kelvane::files
