/*
 * Tests how single kernel messages become I/O error records and how a scan over a message source
 * counts them per whole disk. parseKernelIoError is checked on messages in every kernel format,
 * and on messages it must pass over. TableNaming and ListedKernelMessages stand in for the
 * platform's disk naming and message source. scanKernelMessages, kernelIoStatus and
 * ioErrorsSinceBoot are then run over them. The scan test also checks the result when the source
 * cannot be read.
 */
#include "driveaccess/diskio/kernel_io_error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driveaccess/diskio/io_errors_since_boot.h"
#include "driveaccess/diskio/kernel_io_scan.h"

namespace kelvane::driveaccess::diskio {
namespace {

// The disk is the word after "dev ". The error is the message without a leading
// "blk_update_request: " or "print_req_error: ". The parse keeps a controller-path name such as
// nvme0c1n1 as it stands.
TEST(KernelIoError, ReadsTheRequestErrorOfEveryKernelGeneration) {
    struct Case {
        const char* message;
        const char* disk;
        const char* error;
    };
    const Case cases[] = {
        // 6.x (Debian 12)
        {"I/O error, dev sda, sector 2048 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 2", "sda",
         "I/O error, dev sda, sector 2048 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 2"},
        {"critical medium error, dev sdad, sector 2615107192 op 0x0:(READ) flags 0x1000 phys_seg 1 prio "
         "class 2",
         "sdad",
         "critical medium error, dev sdad, sector 2615107192 op 0x0:(READ) flags 0x1000 phys_seg 1 prio "
         "class 2"},
        {"I/O error, dev nvme0n1, sector 1000 op 0x1:(WRITE) flags 0x8800 phys_seg 1 prio class 0", "nvme0n1",
         "I/O error, dev nvme0n1, sector 1000 op 0x1:(WRITE) flags 0x8800 phys_seg 1 prio class 0"},
        // NVMe native multipath: the request ran on a controller path of namespace 1
        {"I/O error, dev nvme0c1n1, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0", "nvme0c1n1",
         "I/O error, dev nvme0c1n1, sector 8 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0"},
        // 5.3 to 5.13 (Debian 11)
        {"blk_update_request: I/O error, dev sdb, sector 54732672 op 0x0:(READ) flags 0x80700 phys_seg 1 "
         "prio class 0",
         "sdb", "I/O error, dev sdb, sector 54732672 op 0x0:(READ) flags 0x80700 phys_seg 1 prio class 0"},
        {"blk_update_request: timeout error, dev mmcblk0, sector 0 op 0x0:(READ) flags 0x0 phys_seg 1 prio "
         "class 0",
         "mmcblk0", "timeout error, dev mmcblk0, sector 0 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0"},
        // 4.18 to 5.2 (Debian 10)
        {"print_req_error: I/O error, dev sdf, sector 130893496", "sdf",
         "I/O error, dev sdf, sector 130893496"},
        {"print_req_error: I/O error, dev nbd0, sector 66264 flags 3000", "nbd0",
         "I/O error, dev nbd0, sector 66264 flags 3000"},
        // before 4.13 (Debian 9)
        {"blk_update_request: critical target error, dev sdc, sector 9", "sdc",
         "critical target error, dev sdc, sector 9"},
    };
    for (const Case& c : cases) {
        // The time argument is copied into the record unchanged.
        const auto record = parseKernelIoError(c.message, "Dec  3 10:00:07");
        ASSERT_TRUE(record) << c.message;
        EXPECT_EQ(record->disk, c.disk) << c.message;
        EXPECT_EQ(record->error, c.error) << c.message;
        EXPECT_EQ(record->time, "Dec  3 10:00:07");
    }
}

// Each of these gives no record: buffer cache and file system repeats of a failure, kinds that do
// not concern the drive, the "dev ?" form, SCSI sense lines and the empty message.
TEST(KernelIoError, PassesOverMessagesThatAreNotFailedDiskRequests) {
    const char* messages[] = {
        // the same failure again from the buffer cache and the file system: counted once, above
        "Buffer I/O error on dev sda1, logical block 0, async page read",
        "EXT4-fs error (device sda2): ext4_find_entry:1455: inode #7209462: comm dpkg: reading directory "
        "lblock 0",
        // kinds that do not speak of the drive
        "blk_update_request: operation not supported error, dev loop5, sector 0 op 0x9:(WRITE_ZEROES) flags "
        "0x0 "
        "phys_seg 0 prio class 0",
        "critical space allocation error, dev dm-3, sector 16 op 0x1:(WRITE) flags 0x0 phys_seg 1 prio class "
        "0",
        // a request without a disk names none
        "I/O error, dev ?, sector 0 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0",
        "sd 0:0:0:0: [sda] tag#0 Add. Sense: Unrecovered read error - auto reallocate failed",
        "",
    };
    for (const char* m : messages) EXPECT_FALSE(parseKernelIoError(m, "")) << m;
}

// The scan takes whole-disk names from the platform; these are the two the tests need.
class TableNaming : public platform::DriveNaming {
  public:
    // Maps the controller path nvme0c0n1 and the partition nvme0n1p3 to nvme0n1. Every other name
    // is returned unchanged, so "sda" stays "sda".
    std::string wholeDiskName(std::string_view name) const override {
        if (name == "nvme0c0n1" || name == "nvme0n1p3") return "nvme0n1";
        return std::string(name);
    }
    std::optional<std::int64_t> unitNumber(std::string_view) const override { return std::nullopt; }
};

// Kernel messages from a list, as the journal or kern.log would give them.
class ListedKernelMessages : public platform::KernelMessages {
  public:
    std::vector<platform::KernelMessage> earlierBoots;
    std::vector<platform::KernelMessage> currentBoot;
    bool readable = true;

    // Everything delivers the earlier boots before the current boot. Any other span delivers the
    // current boot only. Returns the number of messages delivered, or nullopt without calling
    // onMessage when readable is false.
    std::optional<std::uint64_t> forEach(
        platform::KernelMessageSpan span,
        const std::function<void(const platform::KernelMessage&)>& onMessage) override {
        if (!readable) return std::nullopt;
        std::uint64_t n = 0;
        if (span == platform::KernelMessageSpan::Everything) {
            for (const auto& m : earlierBoots) onMessage(m), ++n;
        }
        for (const auto& m : currentBoot) onMessage(m), ++n;
        return n;
    }
    std::string source() const override { return "list"; }
};

TEST(KernelIoScan, GivesTheSevenKeyResultWithWholeDiskNames) {
    ListedKernelMessages kernel;
    const TableNaming naming;
    kernel.earlierBoots = {
        {"Dec  1 08:00:00", "I/O error, dev sda, sector 1 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0"}};
    kernel.currentBoot = {
        {"Dec  3 10:00:00", "ata1.00: failed command: READ FPDMA QUEUED"},
        {"Dec  3 10:00:01", "I/O error, dev sda, sector 2 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0"},
        {"Dec  3 10:00:02",
         "I/O error, dev nvme0c0n1, sector 9 op 0x1:(WRITE) flags 0x0 phys_seg 1 prio class 0"},
    };
    // Four messages in all, of which three are I/O errors. sda has one error from an earlier boot
    // and one from the current boot. nvme0c0n1 counts under nvme0n1 through TableNaming.
    const auto all = scanKernelMessages(kernel, naming, platform::KernelMessageSpan::Everything);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->totalLines, 4u);
    EXPECT_EQ(all->errorsOn("sda"), 2u);
    EXPECT_EQ(all->errorsOn("nvme0n1"), 1u);

    const Value status = kernelIoStatus(kernel, naming, platform::KernelMessageSpan::Everything, {});
    const Value* sda = status.find("errordict")->find("sda");
    ASSERT_TRUE(sda);
    // Each disk keeps the time of its first error, here the earlier boot's message, together with
    // its total count of 2.
    EXPECT_EQ(sda->find("time")->stringOr(), "Dec  1 08:00:00");
    EXPECT_EQ(sda->find("count")->toInt64(), 2);
    // Errors run newest first, so entry 0 is the last message, the nvme0n1 write error.
    EXPECT_EQ((*status.find("errors")->array())[0].find("disk")->stringOr(), "nvme0n1");
    EXPECT_EQ(status.find("testResult")->stringOr(), "failed");

    // Only the current boot counts, so the Dec 1 error on sda is left out. A partition name is
    // mapped to its whole disk before counting.
    EXPECT_EQ(ioErrorsSinceBoot(kernel, naming, "sda"), 1u);
    EXPECT_EQ(ioErrorsSinceBoot(kernel, naming, "nvme0n1p3"), 1u);
    EXPECT_EQ(ioErrorsSinceBoot(kernel, naming, "sdb"), 0u);
    EXPECT_EQ(ioErrorsSinceBootLine(1), "I/O errors since boot: 1");

    // An unreadable source gives nullopt from ioErrorsSinceBoot, while kernelIoStatus still
    // reports a pass.
    kernel.readable = false;
    EXPECT_EQ(ioErrorsSinceBoot(kernel, naming, "sda"), std::nullopt);
    EXPECT_EQ(
        kernelIoStatus(kernel, naming, platform::KernelMessageSpan::Everything, {}).find("isPass")->toInt64(),
        1);
}

}  // namespace
}  // namespace kelvane::driveaccess::diskio
