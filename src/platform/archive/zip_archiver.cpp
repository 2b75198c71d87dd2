/*
 * Writes and reads zip archives through libarchive. ZipArchiver::zip lists the folder's regular
 * files with regularFileNames and adds each with addFile to an archive opened at the target path
 * plus ".part". It renames that file into place only when every step succeeded, and removes it
 * otherwise. zipMemberNames and zipMemberContents both open the archive with openForReading and
 * walk its entries in order, and archiveError builds every libarchive error text.
 */
#include "platform/archive/zip_archiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "foundation/files/unique_fd.h"

namespace kelvane::platform::archive {

namespace fs = std::filesystem;

namespace {

using WriteHandle = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
using ReadHandle = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using EntryHandle = std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)>;

std::vector<std::string> regularFileNames(const fs::path& folder, std::error_code& error) {
    std::vector<std::string> names;
    // symlink_status looks at the entry itself, so a link to a regular file is left out; a listing
    // error stops the loop and stays in error for the caller.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->symlink_status().type() == fs::file_type::regular)
            names.push_back(it->path().filename().string());
    // Sorted, so the member order does not depend on the directory's order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string archiveError(struct archive* a, const std::string& what) {
    const char* reason = archive_error_string(a);
    return what + ": " + (reason ? reason : "unknown error");
}

// Adds one file, opened without following a link that took its place since it was listed.
bool addFile(struct archive* a, const fs::path& file, const std::string& name, std::string& error) {
    // O_NOFOLLOW fails on a link in the last path component, and fstat on the same descriptor
    // checks that what was opened is regular, giving a size that matches the data read.
    files::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read " + file.string();
        return false;
    }
    EntryHandle entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // Members get fixed permissions and the source file's modification time, not its owner or
    // mode.
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), info.st_size);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        error = archiveError(a, name);
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried; any other read failure ends this member.
            if (errno == EINTR) continue;
            error = "cannot read " + file.string();
            return false;
        }
        // A short or failed write is an error carrying libarchive's reason.
        if (archive_write_data(a, buffer, static_cast<size_t>(n)) != n) {
            error = archiveError(a, name);
            return false;
        }
    }
    return true;
}

ReadHandle openForReading(const fs::path& archive, std::string& error) {
    ReadHandle a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    // Only the zip format is enabled, so any other kind of archive fails here; 64 KiB is the read
    // block size.
    if (archive_read_open_filename(a.get(), archive.c_str(), std::size_t{64} * 1024) != ARCHIVE_OK) {
        error = archiveError(a.get(), archive.string());
        return ReadHandle(nullptr, archive_read_free);
    }
    return a;
}

}  // namespace

bool ZipArchiver::zip(const fs::path& folder, const fs::path& archive, std::string& error) {
    std::error_code listError;
    const auto names = regularFileNames(folder, listError);
    if (listError) {
        error = "cannot list " + folder.string() + ": " + listError.message();
        return false;
    }
    auto partial = archive;
    partial += ".part";
    std::error_code ignored;
    // A leftover part from an earlier run is removed first, and a failure to remove it is ignored.
    fs::remove(partial, ignored);
    bool complete = false;
    {
        WriteHandle a(archive_write_new(), archive_write_free);
        if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
            archive_write_open_filename(a.get(), partial.c_str()) != ARCHIVE_OK) {
            error = archiveError(a.get(), partial.string());
        } else {
            // all_of stops at the first file that fails, leaving addFile's message in error; an
            // empty folder gives an archive with no members.
            complete = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                return addFile(a.get(), folder / name, name, error);
            });
            // A close failure is reported only when everything before it succeeded, so the first
            // error is the one kept.
            if (archive_write_close(a.get()) != ARCHIVE_OK && complete) {
                error = archiveError(a.get(), partial.string());
                complete = false;
            }
        }
    }
    std::error_code renameError;
    // The part sits in the same directory as the archive, so the rename replaces any existing
    // archive in one step.
    if (complete) fs::rename(partial, archive, renameError);
    if (!complete || renameError) {
        if (renameError) error = "cannot put the archive in place: " + renameError.message();
        // On any failure the part is removed, and an existing archive at the final path is left as
        // it was.
        fs::remove(partial, ignored);
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> zipMemberNames(const fs::path& archive, std::string& error) {
    auto a = openForReading(archive, error);
    if (!a) return std::nullopt;
    std::vector<std::string> names;
    struct archive_entry* entry = nullptr;
    int status;
    // Each entry's data is skipped without being read; ARCHIVE_EOF is the only clean end, so a
    // warning or error after some names still returns nothing.
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        names.emplace_back(archive_entry_pathname(entry));
        archive_read_data_skip(a.get());
    }
    if (status != ARCHIVE_EOF) {
        error = archiveError(a.get(), archive.string());
        return std::nullopt;
    }
    return names;
}

std::optional<std::string> zipMemberContents(const fs::path& archive, const std::string& member) {
    std::string error;
    auto a = openForReading(archive, error);
    if (!a) return std::nullopt;
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        // Returns the first member whose path name matches exactly.
        if (member != archive_entry_pathname(entry)) continue;
        std::string contents;
        char buffer[64 * 1024];
        la_ssize_t n;
        // archive_read_data returns 0 at the member's end and a negative value on error, which
        // discards what was read.
        while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0)
            contents.append(buffer, static_cast<size_t>(n));
        if (n < 0) return std::nullopt;
        return contents;
    }
    // No match, or a header read error, gives nothing; the error text is dropped.
    return std::nullopt;
}

}  // namespace kelvane::platform::archive
