/*
 * Reads the kernel's messages from the systemd journal through sd-journal. Each call opens the
 * journal anew, either this computer's local journal or the files of a given directory, and the
 * unique_ptr closer releases it on every return path. forEach narrows the entries with matches,
 * first on kernel transport and, for the current boot, on the boot id, and only then seeks to the
 * head. It walks forward from there, turning each entry's realtime stamp into the syslog form and
 * its MESSAGE field into the text. It returns how many messages it delivered, or nothing when
 * opening, matching or seeking fails.
 */
#include "platform/linux/journal_kernel_messages.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/time/local_time.h"

namespace kelvane::platform::linux_ {
namespace {

struct JournalCloser {
    void operator()(sd_journal* j) const { sd_journal_close(j); }
};
using Journal = std::unique_ptr<sd_journal, JournalCloser>;

Journal openJournal(const std::filesystem::path& directory) {
    sd_journal* j = nullptr;
    // An empty path means this computer's journal, limited to local files; any other path opens
    // the journal files of that directory with no flags.
    const int opened = directory.empty() ? sd_journal_open(&j, SD_JOURNAL_LOCAL_ONLY)
                                         : sd_journal_open_directory(&j, directory.c_str(), 0);
    if (opened < 0) return nullptr;
    return Journal(j);
}

// The value of a FIELD=value datum of the current entry; empty when the entry lacks it.
std::string_view field(sd_journal* j, const char* name) {
    const void* data = nullptr;
    std::size_t length = 0;
    // sd_journal_get_data returns the whole "NAME=value" datum, so the value is whatever follows
    // the first '='. For example, "MESSAGE=usb 1-1: reset" gives "usb 1-1: reset".
    if (sd_journal_get_data(j, name, &data, &length) < 0) return {};
    const std::string_view datum(static_cast<const char*>(data), length);
    const auto equals = datum.find('=');
    return equals == std::string_view::npos ? std::string_view{} : datum.substr(equals + 1);
}

bool matchCurrentBoot(sd_journal* j) {
    sd_id128_t boot;
    // Without the running boot's id no current-boot filter can be built, so the read fails instead
    // of returning every boot.
    if (sd_id128_get_boot(&boot) < 0) return false;
    char id[SD_ID128_STRING_MAX];
    const std::string match = std::string("_BOOT_ID=") + sd_id128_to_string(boot, id);
    // sd-journal joins matches on different fields with AND, so together with the transport match
    // this leaves only the kernel entries of this boot.
    return sd_journal_add_match(j, match.data(), match.size()) >= 0;
}

}  // namespace

bool JournalKernelMessages::available() const {
    const Journal journal = openJournal(directory_);
    // The journal counts as available only when an entry can be read after seeking to the head; an
    // empty or unopenable journal does not.
    return journal && sd_journal_seek_head(journal.get()) >= 0 && sd_journal_next(journal.get()) > 0;
}

std::optional<std::uint64_t> JournalKernelMessages::forEach(
    KernelMessageSpan span, const std::function<void(const KernelMessage&)>& onMessage) {
    const Journal journal = openJournal(directory_);
    if (!journal) return std::nullopt;
    sd_journal* j = journal.get();
    constexpr std::string_view kKernelOnly = "_TRANSPORT=kernel";
    if (sd_journal_add_match(j, kKernelOnly.data(), kKernelOnly.size()) < 0) return std::nullopt;
    if (span == KernelMessageSpan::CurrentBoot && !matchCurrentBoot(j)) return std::nullopt;
    if (sd_journal_seek_head(j) < 0) return std::nullopt;

    std::uint64_t count = 0;
    while (sd_journal_next(j) > 0) {
        std::uint64_t realtime = 0;
        // An entry without a realtime stamp is skipped and is not counted.
        if (sd_journal_get_realtime_usec(j, &realtime) < 0) continue;
        onMessage(KernelMessage{
            timefmt::syslogStamp(std::chrono::system_clock::time_point(std::chrono::microseconds(realtime))),
            std::string(field(j, "MESSAGE"))});
        ++count;
    }
    return count;
}

}  // namespace kelvane::platform::linux_
