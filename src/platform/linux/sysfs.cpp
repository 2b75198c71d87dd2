/*
 * Reads attributes from a sysfs tree below an injectable root and lists its block devices. bytes
 * does the only file I/O; rawText, text and number each build on the one before, dropping a final
 * line feed, trimming blanks and parsing a decimal in turn, so a read failure comes out as nullopt
 * at every level. resolve and relative turn a link into a path below the root, and ueventValue
 * pulls one KEY=value line out of a directory's uevent file. The root is the class's only state.
 */
#include "platform/linux/sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text) {
    // The explicit length 5 keeps the NUL in the set; without it the literal would end at the NUL
    // and the view would hold four characters.
    constexpr std::string_view blanks{" \t\r\n\0", 5};
    auto first = text.find_first_not_of(blanks);
    // Empty or all-blank input gives an empty string.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

Sysfs::Sysfs(fs::path root) : root_(std::move(root)) {}

fs::path Sysfs::blockEntry(std::string_view name) const {
    return root_ / "class" / "block" / name;
}

std::vector<std::string> Sysfs::blockNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable directory gives an empty list; an error part way stops the loop and
    // keeps the names found so far. The error_code overloads keep this from throwing.
    for (fs::directory_iterator it(root_ / "class" / "block", ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Sorting makes the result independent of the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<std::uint8_t>> Sysfs::bytes(const fs::path& attribute) const {
    int fd = ::open(attribute.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> data;
    // Reads until end of file in 4096-byte chunks, so an attribute longer than one chunk arrives
    // whole.
    std::uint8_t chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried, not treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {  // an attribute the device refuses to produce (ENXIO, EIO…)
            ::close(fd);
            // Any failed read discards the bytes gathered so far, so a partial attribute is never
            // returned.
            return std::nullopt;
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

std::optional<std::string> Sysfs::rawText(const fs::path& attribute) const {
    auto data = bytes(attribute);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    // Only one final line feed goes: "a\n\n" becomes "a\n", and every other blank is kept.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::optional<std::string> Sysfs::text(const fs::path& attribute) const {
    auto raw = rawText(attribute);
    if (!raw) return std::nullopt;
    return trimmed(*raw);
}

std::optional<std::uint64_t> Sysfs::number(const fs::path& attribute) const {
    auto value = text(attribute);
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t n = 0;
    // from_chars accepts only decimal digits here, with no sign or blanks; a value too large for
    // 64 bits gives an error code.
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    // The whole text must be consumed: "0x10" stops after "0" and is rejected, while "512\n" gives
    // 512 because text has already trimmed it.
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return n;
}

fs::path Sysfs::resolve(const fs::path& path) const {
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    // A path that cannot be resolved, such as a dangling link, gives an empty path instead of an
    // exception.
    return ec ? fs::path() : resolved;
}

std::string Sysfs::relative(const fs::path& resolved) const {
    std::error_code ec;
    // The root is canonicalised so it has the same form as the resolved path; if it cannot be, the
    // resolved path is returned whole.
    auto root = fs::canonical(root_, ec);
    if (ec) return resolved.generic_string();
    auto rel = resolved.lexically_relative(root);
    // lexically_relative is empty when no relative path can be formed, for instance when one path
    // is absolute and the other not; the full path is given then.
    return rel.empty() ? resolved.generic_string() : rel.generic_string();
}

std::optional<std::string> Sysfs::ueventValue(const fs::path& directory, std::string_view key) const {
    auto content = rawText(directory / "uevent");
    if (!content) return std::nullopt;
    std::string_view rest = *content;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        // The key must be followed directly by '=': with key "DEVNAME", "DEVNAME=sda" gives "sda",
        // "DEVNAME=" gives an empty string, and "DEVNAMES=x" does not match. The first matching
        // line wins.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
        // A last line without a line feed is still examined before the loop stops.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace kelvane::platform::linux_
