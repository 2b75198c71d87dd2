#include "foundation/files/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane::files {

namespace {

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

}  // namespace

AppendFile AppendFile::open(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd.valid()) error = lastError();
    return AppendFile(std::move(fd));
}

std::optional<std::uint64_t> AppendFile::size(std::error_code& error) const {
    error.clear();
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<char> AppendFile::lastByte() const {
    std::error_code error;
    const auto bytes = size(error);
    if (!bytes || *bytes == 0) return std::nullopt;
    char byte = 0;
    ssize_t n;
    do {
        n = ::pread(fd_.get(), &byte, 1, static_cast<off_t>(*bytes - 1));
    } while (n < 0 && errno == EINTR);
    if (n != 1) return std::nullopt;
    return byte;
}

std::error_code AppendFile::append(std::string_view bytes) {
    std::error_code error;
    const auto before = size(error);
    if (!before) return error;
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    // The first write carries the whole record; the loop only finishes a write the kernel cut
    // short (a signal, a file-size limit), which then either completes or fails with a reason.
    while (left > 0) {
        const ssize_t n = ::write(fd_.get(), next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
            // Take back whatever part of the record was written.
            if (left != bytes.size()) [[maybe_unused]]
                int r = ::ftruncate(fd_.get(), static_cast<off_t>(*before));
            return error;
        }
        next += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace kelvane::files
