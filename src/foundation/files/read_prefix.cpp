/*
 * Opens the file, reads until maxBytes bytes have arrived or the file ends, retrying reads that a
 * signal interrupted, and shrinks the buffer to what was read.
 */
#include "foundation/files/read_prefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/unique_fd.h"

namespace kelvane::files {

std::optional<std::string> readPrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                      std::error_code& error) {
    error.clear();
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    // The buffer is sized to the full maxBytes up front and trimmed afterwards; maxBytes 0 skips
    // the loop and gives an empty string.
    std::string bytes(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < maxBytes) {
        // A read may return fewer bytes than asked, so the loop keeps going until the buffer is
        // full or a read returns 0.
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, maxBytes - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
        if (n == 0) break;  // end of file
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace kelvane::files
