/*
 * Reads a regular file through one 1 MiB buffer, finds line feeds with memchr and hands each line
 * to the callback, either as a view straight into the buffer or, for a line that straddles two
 * reads, as text gathered in a PendingLine. Lines longer than maxLineBytes are cut to that many
 * bytes in both paths. The count returned includes the piece after the last line feed, which is
 * delivered even when it is empty.
 */
#include "foundation/files/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/unique_fd.h"

namespace kelvane::files {
namespace {

// 1 << 20 is 1,048,576 bytes, allocated once per call to forEachLine.
constexpr std::size_t kChunkBytes = 1 << 20;

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

// Opens a regular file for reading; a pipe or device could block or never end.
UniqueFd openRegularFile(const std::filesystem::path& file, std::error_code& error) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        error = lastError();
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = lastError();
        return UniqueFd();
    }
    // The type is checked on the opened descriptor, so it is the file actually opened (after
    // links) that must be regular.
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return UniqueFd();
    }
    return fd;
}

// Collects the line that spans chunk boundaries, keeping at most `limit` bytes of it.
class PendingLine {
  public:
    explicit PendingLine(std::size_t limit) : limit_(limit) {}
    // Keeps only what still fits under the limit: with 65,530 bytes held and a limit of 65,536, a
    // 10-byte part adds 6 bytes, and once full every later part is dropped.
    void append(std::string_view part) {
        if (text_.size() < limit_) text_.append(part.substr(0, limit_ - text_.size()));
    }
    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }

  private:
    std::size_t limit_;
    std::string text_;
};

}  // namespace

std::optional<std::uint64_t> forEachLine(const std::filesystem::path& file,
                                         const std::function<void(std::string_view)>& onLine,
                                         std::error_code& error, std::size_t maxLineBytes) {
    error.clear();
    UniqueFd fd = openRegularFile(file, error);
    if (!fd.valid()) return std::nullopt;

    std::vector<char> chunk(kChunkBytes);
    PendingLine pending(maxLineBytes);
    std::uint64_t pieces = 0;
    bool sawAnyByte = false;
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = lastError();
            return std::nullopt;
        }
        if (n == 0) break;
        sawAnyByte = true;
        std::string_view rest(chunk.data(), static_cast<std::size_t>(n));
        while (const void* feed = std::memchr(rest.data(), '\n', rest.size())) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data());
            if (pending.empty()) {
                // The view points into chunk, which the next read overwrites, so the callback must
                // copy whatever it keeps.
                onLine(rest.substr(0, std::min(length, maxLineBytes)));  // the usual case: no copy
            } else {
                // The head of this chunk completes a line begun in an earlier read; the
                // PendingLine applies the same length cap.
                pending.append(rest.substr(0, length));
                onLine(pending.view());
                pending.clear();
            }
            ++pieces;
            rest.remove_prefix(length + 1);
        }
        // Bytes after the last line feed start the next line and wait for the following read; this
        // may append nothing.
        pending.append(rest);
    }
    // An empty file gives zero pieces and never calls the callback.
    if (!sawAnyByte) return 0;
    // For "a\nb\n" the loop has given "a" and "b" (pieces 2); this call gives the empty last piece
    // and 3 is returned.
    onLine(pending.view());
    return pieces + 1;
}

}  // namespace kelvane::files
