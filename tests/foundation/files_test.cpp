/*
 * Exercises the file helpers inside a fresh folder for each test: reads capped at a byte limit, an
 * append handle that keeps writing at the file's end and takes back a record that only partly fit,
 * an atomic replacement that stays invisible until it is committed and keeps the old permissions,
 * and the sweep that deletes only the leftover temporaries of killed replacements. The fixture
 * builds the folder name from the process id and the test name, so separate tests and concurrent
 * runs never share files. It also wipes the folder before and after every test. A forked child
 * checks that a temporary is kept while the process writing it is alive.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "file_text.h"
#include "foundation/files/abandoned_files.h"
#include "foundation/files/append_file.h"
#include "foundation/files/atomic_replace.h"
#include "foundation/files/read_prefix.h"

namespace kelvane::files {
namespace {

namespace fs = std::filesystem;

using kelvane::testing::fileText;
using kelvane::testing::folderNames;

// The temporary stream is flushed and closed at the end of this statement, so the bytes are on
// disk before the caller reads them back. Binary mode keeps every line feed as written.
void writeAll(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

struct FilesTest : ::testing::Test {
    // The process id plus the test name keeps test processes and individual tests apart.
    fs::path folder =
        fs::temp_directory_path() / ("kelvane-files-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path file = folder / "history.csv";
    void SetUp() override {
        // Removing first clears anything an earlier run with the same process id and test name
        // left behind.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(FilesTest, ReadPrefixStopsAtTheLimitOrTheEnd) {
    writeAll(file, "0123456789");
    std::error_code error;
    // A limit of 4 returns the first four bytes. A limit of 3072, far past the 10-byte file,
    // returns the whole file rather than failing.
    EXPECT_EQ(readPrefix(file, 4, error), "0123");
    EXPECT_EQ(readPrefix(file, 3072, error), "0123456789");
    // error is checked only after both reads, so neither successful read may set it.
    EXPECT_FALSE(error);
    // A missing file yields nullopt rather than an empty string, and the reason is stored in
    // error.
    EXPECT_EQ(readPrefix(folder / "missing", 4, error), std::nullopt);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, AppendCreatesTheFileAndAddsAtItsEnd) {
    std::error_code error;
    auto out = AppendFile::open(file, error);
    ASSERT_TRUE(out.isOpen()) << error.message();
    // A file just created by open has size 0 and no last byte.
    EXPECT_EQ(out.size(error), 0u);
    EXPECT_EQ(out.lastByte(), std::nullopt);
    // append returns an error code that is empty on success, so EXPECT_FALSE means the write
    // succeeded.
    EXPECT_FALSE(out.append("a,b\n"));
    // Another writer grows the file meanwhile: the next record still lands at the end.
    std::ofstream(file, std::ios::app) << "c,d\n";
    EXPECT_FALSE(out.append("e,f"));
    EXPECT_EQ(fileText(file), "a,b\nc,d\ne,f");
    // 11 = 4 bytes of "a,b\n" + 4 of the other writer's "c,d\n" + 3 of "e,f". size reports the
    // file as it now is, not only what this handle wrote.
    EXPECT_EQ(out.size(error), 11u);
    EXPECT_EQ(out.lastByte(), 'f');
}

TEST_F(FilesTest, AppendIntoAMissingFolderReportsWhy) {
    std::error_code error;
    // The parent folder does not exist; open reports that and does not create the folder.
    auto out = AppendFile::open(folder / "no-such-folder" / "x.csv", error);
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A file-size limit makes the kernel write only part of a record; the part must be taken back.
TEST_F(FilesTest, ARecordThatDoesNotFitIsTakenBackWhole) {
    writeAll(file, "header\n");
    std::error_code error;
    auto out = AppendFile::open(file, error);
    ASSERT_TRUE(out.isOpen());

    // Ignoring SIGXFSZ makes a write past the size limit fail with EFBIG instead of killing the
    // process. The signal handler and the limit are both restored right after the single append.
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    limit.rlim_cur = 12;  // room for 5 of the record's 20 bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto failed = out.append("a row of twenty byte");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);

    // file_too_large is the std::errc value of EFBIG.
    EXPECT_EQ(failed, std::errc::file_too_large);
    // The 5 bytes that did fit were removed, so only the header remains.
    EXPECT_EQ(fileText(file), "header\n");
    // After the failed append the handle still works, and the next record goes right after the
    // header.
    EXPECT_FALSE(out.append("row\n"));
    EXPECT_EQ(fileText(file), "header\nrow\n");
}

TEST_F(FilesTest, ReplacementSwapsTheContentsAndKeepsThePermissions) {
    writeAll(file, "old contents\n");
    ::chmod(file.c_str(), 0640);
    {
        // error() reports whether the replacement could be set up; writes are only checked once it
        // is clear.
        AtomicReplacement replacement(file);
        ASSERT_FALSE(replacement.error()) << replacement.error().message();
        replacement.write("new ");
        // Until the commit every reader still sees the old file.
        EXPECT_EQ(fileText(file), "old contents\n");
        replacement.write("contents\n");
        // commit returns an empty error code on success. The object is then destroyed at the
        // closing brace, after the commit.
        EXPECT_FALSE(replacement.commit());
    }
    EXPECT_EQ(fileText(file), "new contents\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Only the target name is left, so the commit left no temporary behind.
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"history.csv"});
}

TEST_F(FilesTest, AnAbandonedReplacementLeavesTheOldFileAndNoTrace) {
    writeAll(file, "old\n");
    {
        AtomicReplacement replacement(file);
        // Because the data is already on disk, destroying the replacement without a commit must
        // delete a real temporary file, not just discard a buffer.
        replacement.write(std::string(200 * 1024, 'x'));  // beyond the buffer: really on disk
    }
    EXPECT_EQ(fileText(file), "old\n");
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"history.csv"});
}

TEST_F(FilesTest, ReplacementWorksForNamesOfAnyLengthAndLargeContents) {
    // The name is 249 bytes. A temporary name built from it in the form used below (dot, name,
    // dot, 16 hex digits, ".tmp") would be 271 bytes, yet the replacement must still succeed.
    const fs::path longName = folder / (std::string(245, 'n') + ".csv");
    std::string contents;
    // The rows add up to 188890 bytes: 60 for rows 0–9, 630 for 10–99, 7200 for 100–999, 81000 for
    // 1000–9999 and 100000 for 10000–19999.
    for (int i = 0; i < 20000; ++i) contents += "row " + std::to_string(i) + "\n";
    EXPECT_FALSE(replaceFileContents(longName, contents));
    EXPECT_EQ(fileText(longName), contents);
    // One entry means the long-named file alone, with no temporary left over.
    EXPECT_EQ(folderNames(folder).size(), 1u);
}

TEST_F(FilesTest, ReplacementInAMissingFolderFailsWithoutWriting) {
    // The missing folder is reported, and the checks show that it is not created.
    EXPECT_EQ(replaceFileContents(folder / "gone" / "x.csv", "text"), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(folder / "gone"));
}

// What a killed replacement leaves is removed at the next start; nothing else is: not a file
// of another name, not a replacement still being written, and never what a link points at.
TEST_F(FilesTest, OnlyTheRestsOfKilledReplacementsAreRemoved) {
    writeAll(file, "history\n");
    const fs::path outside = folder / "outside.csv";
    writeAll(outside, "not ours\n");
    AtomicReplacement inProgress(file);
    ASSERT_FALSE(inProgress.error());
    const std::string writing = inProgress.temporaryPath().filename().string();

    enum class Kind { File, Link, Folder, Fifo };
    struct Case {
        std::string name;
        Kind kind;
        bool removed;
    };
    // Only the first entry has the exact form: a dot, the target's name, a dot, 16 lowercase hex
    // digits and ".tmp", and it is a regular file. The link, folder and fifo share that form but
    // must be left alone.
    const Case cases[] = {
        {".history.csv.0123456789abcdef.tmp", Kind::File, true},
        {".history.csv.0123456789ABCDEF.tmp", Kind::File, false},   // not a name we make
        {".history.csv.0123456789abcde.tmp", Kind::File, false},    // one digit short
        {".history.csv.0123456789abcdef.tmp~", Kind::File, false},  // an editor's backup
        {".other.csv.0123456789abcdef.tmp", Kind::File, false},     // another file's
        {"history.csv.0123456789abcdef.tmp", Kind::File, false},    // not hidden
        {".history.csv.1111111111111111.tmp", Kind::Link, false},   // a link to a file of ours
        {".history.csv.2222222222222222.tmp", Kind::Folder, false},
        {".history.csv.3333333333333333.tmp", Kind::Fifo, false},  // opening it must not hang
    };
    for (const auto& c : cases) {
        const fs::path path = folder / c.name;
        switch (c.kind) {
            case Kind::File:
                writeAll(path, "rest\n");
                break;
            case Kind::Link:
                fs::create_symlink(outside, path);
                break;
            case Kind::Folder:
                fs::create_directory(path);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
        }
    }

    // The return value lists the names of the entries the sweep deleted.
    const auto removed = removeAbandonedReplacements(file);

    EXPECT_EQ(removed, std::vector<std::string>{".history.csv.0123456789abcdef.tmp"});
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.removed) << c.name;
    // The temporary of the replacement still open in this process must survive the sweep.
    EXPECT_TRUE(fs::exists(inProgress.temporaryPath())) << "a replacement still being written";
    EXPECT_EQ(fileText(outside), "not ours\n");
    inProgress.write("new\n");
    EXPECT_FALSE(inProgress.commit());
    EXPECT_EQ(fileText(file), "new\n");
    EXPECT_FALSE(fs::exists(folder / writing));
}

// A writer in another process holds its file until it dies, whatever happens to it then.
TEST_F(FilesTest, AFileIsHeldUntilItsWriterDies) {
    // This name has the exact removable form, so only the hold taken by the child can keep it.
    const fs::path rest = folder / ".history.csv.0123456789abcdef.tmp";
    writeAll(rest, "rest\n");
    // The pipe lets the parent wait until the child holds the file; without it the parent's first
    // check could run before the hold exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // The child opens its own descriptor, so the hold belongs to the child process.
        const int fd = ::open(rest.c_str(), O_WRONLY | O_CLOEXEC);
        holdWhileWriting(fd);
        [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // A false result while the child is alive means the held file is kept.
    EXPECT_FALSE(removeIfAbandoned(rest));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_TRUE(removeIfAbandoned(rest));
    EXPECT_FALSE(fs::exists(rest));
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace kelvane::files
