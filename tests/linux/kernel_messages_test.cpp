// The kernel's messages on Linux: kern.log lines in both of the system logger's formats, the
// current boot's part of the file, the kernel ring buffer's records, a journal written for the
// test by systemd-journal-remote, the I/O error scan over them with the
// Linux disk names, and one scan of this machine's real journal.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "../apps/run_program.h"
#include "driveaccess/diskio/io_errors_since_boot.h"
#include "driveaccess/diskio/kernel_io_scan.h"
#include "fake_sysfs.h"
#include "platform/linux/journal_kernel_messages.h"
#include "platform/linux/kern_log_messages.h"
#include "platform/linux/kmsg_kernel_messages.h"
#include "platform/linux/linux_drive_naming.h"
#include "platform/linux/linux_kernel_messages.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using testing::FakeSysfs;

// Covers both syslog time formats. The classic stamp has a space-padded day. The ISO stamp is
// rewritten into the classic form from its local fields, ignoring the offset, so +01:00 still
// gives 10:00:07. The bracketed uptime is cut from the text.
TEST(KernLogLine, ReadsBothLoggerFormatsAndPassesOverOtherPrograms) {
    struct Case {
        const char* line;
        std::optional<std::pair<std::string, std::string>> message;  // time, text
    };
    // Only lines whose program field is "kernel:" count; the word appearing later in a line from
    // another program does not. A month of 13, an unparsable stamp and an empty line give no
    // message.
    const Case cases[] = {
        {"Dec  3 10:00:07 host kernel: [ 95.572441] print_req_error: I/O error, dev sda, sector 230762140",
         std::pair{"Dec  3 10:00:07", "print_req_error: I/O error, dev sda, sector 230762140"}},
        {"Dec 13 10:00:07 host kernel: ata1: EH complete", std::pair{"Dec 13 10:00:07", "ata1: EH complete"}},
        {"2026-12-03T10:00:07.123456+01:00 host kernel: I/O error, dev sdb, sector 8 op 0x0:(READ) flags 0x0 "
         "phys_seg 1 prio class 2",
         std::pair{"Dec  3 10:00:07",
                   "I/O error, dev sdb, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 2"}},
        {"2026-11-30T23:59:59.000001-05:00 host kernel: [    0.000000] Linux version 6.1.0-28-amd64",
         std::pair{"Nov 30 23:59:59", "Linux version 6.1.0-28-amd64"}},
        {"Dec  3 10:00:07 host systemd[1]: Started kernel: something.", std::nullopt},
        {"Dec  3 10:00:07 host sshd[88]: fake kernel: I/O error, dev sda, sector 1", std::nullopt},
        {"2026-13-03T10:00:07.1+01:00 host kernel: month thirteen", std::nullopt},
        {"garbage kernel: I/O error, dev sda, sector 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto message = parseKernLogLine(c.line);
        // ASSERT stops the case before c.message is dereferenced when the two disagree about
        // having a message.
        ASSERT_EQ(message.has_value(), c.message.has_value()) << c.line;
        if (!message) continue;
        EXPECT_EQ(message->time, c.message->first) << c.line;
        EXPECT_EQ(message->text, c.message->second) << c.line;
    }
}

// Writes a kern.log into the fake sysfs's folder. The fake sysfs also supplies an empty disk tree,
// so names are resolved by the kernel's naming rules alone.
class KernLogTest : public ::testing::Test {
  protected:
    fs::path kernLog(const std::vector<std::string>& lines) {
        const fs::path file = sysfs_.base() / "kern.log";
        std::ofstream out(file);
        for (const auto& line : lines) out << line << '\n';
        return file;
    }
    FakeSysfs sysfs_;  // an empty machine: disk names follow the kernel's rules
};

TEST_F(KernLogTest, ScansEverythingOrOnlySinceTheLastBootWithWholeDiskNames) {
    // Six lines are written: five from the kernel and one from systemd, which has to be skipped.
    // The two "Linux version" lines mark two boots.
    KernLogMessages kernel(kernLog({
        "Dec  1 08:00:00 host kernel: [    0.000000] Linux version 6.1.0-27-amd64",
        "Dec  1 09:00:00 host kernel: [ 3600.000000] I/O error, dev nvme0c1n1, sector 8 op 0x0:(READ) flags "
        "0x0 "
        "phys_seg 1 prio class 0",
        "Dec  3 07:00:00 host kernel: [    0.000000] Linux version 6.1.0-28-amd64",
        "Dec  3 07:00:01 host systemd[1]: Started Journal Service.",
        "Dec  3 10:00:07 host kernel: [ 1000.000000] I/O error, dev sda, sector 2 op 0x0:(READ) flags 0x0 "
        "phys_seg 1 prio class 0",
        "Dec  3 10:00:08 host kernel: [ 1000.000100] Buffer I/O error on dev sda1, logical block 0, async "
        "page read",
    }));
    LinuxDriveNaming naming(sysfs_.root());

    // Everything scans every kernel line. Errors keep their syslog time and are attributed to the
    // whole disk's name.
    const auto all = driveaccess::diskio::scanKernelMessages(kernel, naming, KernelMessageSpan::Everything);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->totalLines, 5u);  // the kernel's five messages
    // Three lines mention I/O errors, but the "Buffer I/O error" line on sda1 is not counted,
    // which leaves two.
    ASSERT_EQ(all->errors.size(), 2u);
    // The multipath name nvme0c1n1 is reported as nvme0n1.
    EXPECT_EQ(all->errors[0].disk, "nvme0n1");
    EXPECT_EQ(all->errors[0].time, "Dec  1 09:00:00");
    EXPECT_EQ(all->errors[1].disk, "sda");

    const auto sinceBoot =
        driveaccess::diskio::scanKernelMessages(kernel, naming, KernelMessageSpan::CurrentBoot);
    ASSERT_TRUE(sinceBoot);
    // CurrentBoot starts at the last "Linux version" line: that line plus the two sda lines gives
    // 3.
    EXPECT_EQ(sinceBoot->totalLines, 3u);
    // The sda error falls in the current boot, but the nvme error belongs to the earlier boot, so
    // it counts 0 there.
    EXPECT_EQ(driveaccess::diskio::ioErrorsSinceBoot(kernel, naming, "sda"), 1u);
    EXPECT_EQ(driveaccess::diskio::ioErrorsSinceBoot(kernel, naming, "nvme0n1"), 0u);

    KernLogMessages missing(sysfs_.base() / "no-such.log");
    // An unreadable log gives nullopt, not a count of zero, so "no source" stays distinct from "no
    // errors".
    EXPECT_EQ(driveaccess::diskio::ioErrorsSinceBoot(missing, naming, "sda"), std::nullopt);
}

TEST(KmsgRecord, TakesTheKernelsOwnRecordsWithTheirTime) {
    // Local midnight plus the record's offset: the stamp does not depend on the time zone.
    std::tm midnight{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    midnight.tm_year = 2026 - 1900;
    midnight.tm_mon = 11;
    midnight.tm_mday = 3;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies on that date.
    midnight.tm_isdst = -1;
    const auto boot = std::chrono::system_clock::from_time_t(std::mktime(&midnight));
    struct Case {
        const char* record;
        std::optional<std::pair<std::string, std::string>> message;
    };
    // A record header is priority,sequence,microseconds since boot,flags. 36007000000 µs is 36,007
    // s, or 10 h 0 min 7 s after midnight, hence "Dec  3 10:00:07". The indented SUBSYSTEM and
    // DEVICE lines are left out of the text. Priority 12 gives facility 12 >> 3 = 1, and that
    // record is rejected. A header with no time field, or a priority that is not a number, is
    // rejected too.
    const Case cases[] = {
        {"3,1042,36007000000,-;I/O error, dev sda, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0\n"
         " SUBSYSTEM=block\n DEVICE=b8:0\n",
         std::pair{"Dec  3 10:00:07",
                   "I/O error, dev sda, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0"}},
        {"6,1,0,-;Linux version 6.1.0-28-amd64\n",
         std::pair{"Dec  3 00:00:00", "Linux version 6.1.0-28-amd64"}},
        {"12,1043,36008000000,-;written by a program: I/O error, dev sda, sector 1\n",
         std::nullopt},  // facility 1
        {"3,1044;no time\n", std::nullopt},
        {"x,1,2,-;bad priority\n", std::nullopt},
        {"no header at all", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto message = parseKmsgRecord(c.record, boot);
        ASSERT_EQ(message.has_value(), c.message.has_value()) << c.record;
        if (!message) continue;
        EXPECT_EQ(message->time, c.message->first) << c.record;
        EXPECT_EQ(message->text, c.message->second) << c.record;
    }
}

// Reads the running kernel's boot id and drops its hyphens, giving the 32 hex digits used as
// _BOOT_ID in the journal export below.
std::string thisBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    std::erase(id, '-');
    return id;
}

// One journal entry in the journal's export format.
std::string exportEntry(std::uint64_t realtime, const std::string& boot, const std::string& transport,
                        const std::string& message) {
    // Entries are separated by a blank line. The monotonic stamp is the realtime value modulo
    // 10^9, only so that the field has a value.
    return "__REALTIME_TIMESTAMP=" + std::to_string(realtime) +
           "\n__MONOTONIC_TIMESTAMP=" + std::to_string(realtime % 1000000000) + "\n_BOOT_ID=" + boot +
           "\n_TRANSPORT=" + transport + "\nMESSAGE=" + message + "\n\n";
}

TEST_F(KernLogTest, JournalGivesTheKernelsEntriesOfTheWantedBoot) {
    const std::string thisBoot = thisBootId();
    // A fixed id that cannot match this boot, so this entry belongs to an earlier boot.
    const std::string earlierBoot = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(thisBoot.size(), 32u);
    const fs::path exported = sysfs_.base() / "entries.export";
    // Four entries are written: a kernel error from the earlier boot, a kernel error and a kernel
    // line from this boot, and an stdout line from this boot that mentions an I/O error but must
    // be ignored.
    std::ofstream(exported)
        << exportEntry(1765000000000000, earlierBoot, "kernel",
                       "I/O error, dev nvme0c1n1, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0")
        << exportEntry(1765533607000000, thisBoot, "kernel",
                       "I/O error, dev sda, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0")
        << exportEntry(1765533608000000, thisBoot, "stdout",
                       "I/O error, dev sdb, sector 9")  // a program's line
        << exportEntry(1765533609000000, thisBoot, "kernel", "ata1: EH complete");
    const fs::path journalFolder = sysfs_.base() / "journal";
    fs::create_directories(journalFolder);
    // systemd-journal-remote turns the export text into a real journal file in the folder that
    // JournalKernelMessages reads.
    const auto written = kelvane::testing::runProgram(
        {"/lib/systemd/systemd-journal-remote", "--output=" + (journalFolder / "kernel.journal").string(),
         exported.string()});
    ASSERT_EQ(written.exitStatus, 0) << "systemd-journal-remote (Debian: systemd-journal-remote) "
                                     << written.standardError;

    JournalKernelMessages journal(journalFolder);
    ASSERT_TRUE(journal.available());
    LinuxDriveNaming naming(sysfs_.root());
    const auto all = driveaccess::diskio::scanKernelMessages(journal, naming, KernelMessageSpan::Everything);
    ASSERT_TRUE(all);
    // Only entries with the kernel transport count, which gives 3 of the 4.
    EXPECT_EQ(all->totalLines, 3u);
    ASSERT_EQ(all->errors.size(), 2u);
    EXPECT_EQ(all->errors[0].disk, "nvme0n1");
    EXPECT_EQ(all->errors[1].disk, "sda");
    std::vector<KernelMessage> sinceBoot;
    // CurrentBoot selects entries by this boot's id, which leaves the sda error and "ata1: EH
    // complete", in that order.
    journal.forEach(KernelMessageSpan::CurrentBoot, [&](const KernelMessage& m) { sinceBoot.push_back(m); });
    ASSERT_EQ(sinceBoot.size(), 2u);
    EXPECT_EQ(sinceBoot[1].text, "ata1: EH complete");
    EXPECT_EQ(driveaccess::diskio::ioErrorsSinceBoot(journal, naming, "sda"), 1u);
    EXPECT_EQ(driveaccess::diskio::ioErrorsSinceBoot(journal, naming, "nvme0n1"), 0u);

    // A folder that does not exist gives a journal that reports itself unavailable.
    EXPECT_FALSE(JournalKernelMessages(sysfs_.base() / "empty-folder").available());
}

// This machine's kernel messages, from whichever store it keeps (a computer without errors has
// none to show).
TEST(RealKernelMessages, ScanOfThisMachineIsConsistent) {
    const auto kernel = makeLinuxKernelMessages();
    LinuxDriveNaming naming("/sys");
    // Reads whichever store makeLinuxKernelMessages picked, so only relations between the results
    // are checked, not particular counts.
    const Value status = driveaccess::diskio::kernelIoStatus(*kernel, naming, KernelMessageSpan::Everything,
                                                             std::chrono::system_clock::now());
    const auto errors = status.find("errors")->array()->size();
    // The reported total has to equal the number of listed errors.
    EXPECT_EQ(status.find("totalErrors")->toUInt64(), errors);
    // The pass flag is 1 exactly when no errors were found.
    EXPECT_EQ(status.find("isPass")->toInt64(), errors == 0 ? 1 : 0);
    EXPECT_LE(errors, status.find("totalLines")->toUInt64());
    // Printed so that a run shows which store was read and what it held.
    std::printf("kernel messages from %s: %llu, I/O errors: %zu\n", kernel->source().c_str(),
                static_cast<unsigned long long>(status.find("totalLines")->toUInt64()), errors);
}

}  // namespace
}  // namespace kelvane::platform::linux_
