/*
 * Reads a whole file only after checking, on the opened descriptor, that it is a regular file no
 * larger than the limit, and sorts every failure into a FileProblem kind. describe turns a kind
 * into the phrase a message uses.
 */
#include "foundation/files/read_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/unique_fd.h"

namespace kelvane::files {

std::string describe(const FileProblem& problem, std::size_t maxBytes) {
    switch (problem.kind) {
        // Unreadable, and any value outside the listed kinds, falls through to the text after the
        // switch.
        case FileProblem::Missing:
            return "is missing";
        case FileProblem::NotRegular:
            return "is not a regular file";
        case FileProblem::TooLarge:
            return "is larger than " + std::to_string(maxBytes) + " bytes";
        case FileProblem::Unreadable:
            break;
    }
    return "cannot be read";
}

std::variant<std::string, FileProblem> readRegularFile(const std::filesystem::path& file,
                                                       std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT) return FileProblem{FileProblem::Missing};
        // Opening some special files, such as a socket, fails with ENXIO; that is reported as
        // NotRegular rather than Unreadable.
        return FileProblem{errno == ENXIO ? FileProblem::NotRegular : FileProblem::Unreadable};
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return FileProblem{FileProblem::Unreadable};
    if (!S_ISREG(info.st_mode)) return FileProblem{FileProblem::NotRegular};
    // The size from fstat rejects a large file before any byte is read: with maxBytes 10, an
    // 11-byte file is TooLarge at once.
    if (info.st_size > static_cast<off_t>(maxBytes))
        return FileProblem{FileProblem::TooLarge, static_cast<std::uintmax_t>(info.st_size)};

    // The file may grow while it is read: one byte more than allowed is enough to know.
    std::string bytes(maxBytes + 1, '\0');
    std::size_t filled = 0;
    // Reads up to maxBytes + 1 bytes, stopping early at end of file.
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileProblem{FileProblem::Unreadable};
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    // Catches a file that grew after fstat: with maxBytes 100 and a file grown to 150 bytes,
    // filled stops at 101 and the size reported is 101, not 150.
    if (filled > maxBytes) return FileProblem{FileProblem::TooLarge, filled};
    bytes.resize(filled);
    return bytes;
}

}  // namespace kelvane::files
