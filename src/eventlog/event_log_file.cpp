#include "eventlog/event_log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/files/abandoned_files.h"
#include "foundation/time/local_time.h"

namespace kelvane {

namespace {

// Writes all of text with one write call where the kernel allows, so that lines from several
// processes appending at once never interleave.
void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

constexpr std::string_view kDraftMark = ".new-";

// The header draft's name: the log's name, ".new-", the process id, "-" and a counter.
std::string draftName(const std::filesystem::path& file, unsigned counter) {
    return file.filename().string() + std::string(kDraftMark) + std::to_string(::getpid()) + "-" +
           std::to_string(counter);
}

bool isDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isDraftOf(const std::filesystem::path& file, std::string_view name) {
    const std::string head = file.filename().string() + std::string(kDraftMark);
    if (!name.starts_with(head)) return false;
    const std::string_view numbers = name.substr(head.size());
    const std::size_t dash = numbers.find('-');
    return dash != std::string_view::npos && isDigits(numbers.substr(0, dash)) &&
           isDigits(numbers.substr(dash + 1));
}

std::string line(dispatch::WallTime when, const std::string& message) {
    return timefmt::eventLogStamp(when) + "  " + message + "\n";
}

// Creates the folder and its missing parents, handing the ones it made to the console user.
void makeOwnedDirectories(const std::filesystem::path& dir, uid_t owner) {
    // A folder that cannot even be looked at (a home the process may not enter) ends the walk:
    // creating below it fails, and the entries are dropped rather than the process ended.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = dir; !p.empty() && !std::filesystem::exists(p, ec) && !ec; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(dir, ec);
    for (const auto& p : missing) [[maybe_unused]] int r = ::chown(p.c_str(), owner, static_cast<gid_t>(-1));
}

}  // namespace

EventLogFile::EventLogFile(const platform::Paths& paths, const platform::SystemInfo& system,
                           dispatch::Dispatcher& dispatcher)
    : paths_(paths), system_(system), dispatcher_(dispatcher) {
    removeAbandonedDrafts();
}

// A process killed while it creates the log leaves its header draft behind (the log itself is
// then missing or whole). Drafts still held by their process stay.
void EventLogFile::removeAbandonedDrafts() {
    const auto file = paths_.eventLogFile();
    files::removeAbandoned(file.parent_path(), [&](std::string_view name) { return isDraftOf(file, name); });
}

dispatch::QueuePtr EventLogFile::eventQueue() {
    std::call_once(queueOnce_,
                   [this] { queue_ = dispatcher_.makeSerialQueue("com.tessaro.kelvane.eventq"); });
    return queue_;
}

void EventLogFile::createWithHeader() {
    const auto file = paths_.eventLogFile();
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return;
    auto user = system_.consoleUser();
    // Without an ordinary user at the console the file is not created; entries are dropped.
    if (!user || user->name.empty() || user->uid < system_.firstOrdinaryUid()) return;

    makeOwnedDirectories(paths_.eventLogDirectory(), user->uid);
    // The header is written to a file of our own first and then linked into place, so the log
    // never exists without its header: an entry appended by another thread or process that saw
    // the file can never come before it. link() fails when the log is already there, so of two
    // racing creators only one header wins.
    // The draft is held from its creation until its name is gone (see removeAbandonedDrafts).
    const auto draft = file.parent_path() / draftName(file, draftCounter_++);
    int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    files::holdWhileWriting(fd);
    [[maybe_unused]] int r = ::fchown(fd, user->uid, static_cast<gid_t>(-1));
    const std::string header = "create log: '" + file.string() + "' machine: '" + system_.computerName() +
                               "' user: " + user->name + "(" + std::to_string(user->uid) +
                               ") process: " + system_.processName() + "\n";
    writeAll(fd, line(dispatcher_.now(), header));
    [[maybe_unused]] int linked = ::link(draft.c_str(), file.c_str());
    ::unlink(draft.c_str());
    ::close(fd);
}

void EventLogFile::entry(std::string message) {
    createWithHeader();
    const auto file = paths_.eventLogFile();
    eventQueue()->async([this, file, message = std::move(message)] {
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;  // no file: the entry is dropped
        writeAll(fd, line(dispatcher_.now(), message));
        ::close(fd);
    });
}

void EventLogFile::flush() {
    eventQueue()->sync([] {});
}

}  // namespace kelvane
