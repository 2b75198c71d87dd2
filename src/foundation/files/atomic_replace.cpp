#include "foundation/files/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "foundation/files/abandoned_files.h"

namespace kelvane::files {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// The hidden name holds at most this much of the target's name, so it stays within the 255
// bytes a file name may have whatever the target's length.
constexpr std::size_t kNameBytesKept = 200;
constexpr int kNameAttempts = 100;
constexpr std::size_t kSuffixDigits = 16;
constexpr std::string_view kSuffixEnd = ".tmp";

// The start of a UTF-8 name, cut before a character rather than inside one.
std::string headOfName(const std::string& name) {
    if (name.size() <= kNameBytesKept) return name;
    std::size_t cut = kNameBytesKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

std::string hiddenNameHead(const std::filesystem::path& target) {
    return "." + headOfName(target.filename().string()) + ".";
}

std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes a rename in `folder` last across a crash. Some file systems cannot flush a folder
// (EINVAL); the rename has happened all the same, so this is best effort.
void syncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

AtomicReplacement::AtomicReplacement(std::filesystem::path target) : target_(std::move(target)) {
    createTemporary();
}

AtomicReplacement::~AtomicReplacement() {
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicReplacement::fail(int errnoValue) {
    if (!error_) error_ = std::error_code(errnoValue, std::generic_category());
}

void AtomicReplacement::createTemporary() {
    const std::filesystem::path folder = target_.parent_path();
    const std::string head = hiddenNameHead(target_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::filesystem::path candidate = folder / (head + randomSuffix() + ".tmp");
        // 0666 less the umask, like any new file, unless the old file's bits are copied below.
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid() && errno == EEXIST) continue;
        if (!fd.valid()) return fail(errno);
        holdWhileWriting(fd.get());
        struct stat old {};
        if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd.get(), old.st_mode & 07777);
        temporary_ = std::move(candidate);
        fd_ = std::move(fd);
        return;
    }
    fail(EEXIST);
}

void AtomicReplacement::write(std::string_view bytes) {
    if (error_) return;
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) flushBuffer();
}

void AtomicReplacement::flushBuffer() {
    if (error_) return;
    if (!writeAll(fd_.get(), buffer_)) fail(errno);
    buffer_.clear();
}

std::error_code AtomicReplacement::commit() {
    if (committed_) return {};
    flushBuffer();
    if (error_) return error_;
    // Closed here rather than by the owner, because a failing close can report a lost write.
    // A second descriptor keeps the file held until it has its new name.
    const int fd = fd_.release();
    const UniqueFd holder(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) fail(errno);
    if (error_) return error_;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        return error_;
    }
    committed_ = true;
    syncFolder(target_.parent_path());
    return {};
}

std::error_code replaceFileContents(const std::filesystem::path& target, std::string_view contents) {
    AtomicReplacement replacement(target);
    replacement.write(contents);
    return replacement.commit();
}

bool isReplacementTemporary(const std::filesystem::path& target, std::string_view name) {
    const std::string head = hiddenNameHead(target);
    if (name.size() != head.size() + kSuffixDigits + kSuffixEnd.size() || !name.starts_with(head) ||
        !name.ends_with(kSuffixEnd))
        return false;
    const std::string_view digits = name.substr(head.size(), kSuffixDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::vector<std::string> removeAbandonedReplacements(const std::filesystem::path& target) {
    return removeAbandoned(target.parent_path().empty() ? "." : target.parent_path(),
                           [&](std::string_view name) { return isReplacementTemporary(target, name); });
}

}  // namespace kelvane::files
