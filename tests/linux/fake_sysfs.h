#pragma once
// A sysfs tree made of plain files and relative links in a temporary folder, laid out the way the
// kernel lays out /sys for the disks the tests need (paths as seen on a q35 machine).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/block_contents.h"

namespace kelvane::platform::linux_::testing {

class FakeSysfs {
  public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    std::filesystem::path root() const { return base_ / "sys"; }
    std::string devRoot() const { return (base_ / "dev").string(); }
    std::filesystem::path base() const { return base_; }

    // A file below the root ("devices/…/size") with this content.
    void file(const std::string& relative, const std::string& content);
    void bytes(const std::string& relative, const std::vector<std::uint8_t>& content);
    // A relative link at `relative` pointing to `target` (both below the root).
    void link(const std::string& relative, const std::string& target);
    void remove(const std::string& relative);

    struct DiskOptions {
        static DiskOptions numbered(unsigned major, unsigned minor) {
            DiskOptions o;
            o.major = major;
            o.minor = minor;
            return o;
        }
        std::uint64_t sectors = 131072;
        unsigned major = 8, minor = 0;
        bool rotational = true;
        bool removable = false;
        std::int64_t diskseq = 1;
        std::uint32_t logicalBlockSize = 512;
    };
    // A block device folder at devicePath/block/NAME (or at blockPath when given) with its
    // class/block link; returns the block folder's path below the root.
    std::string blockDisk(const std::string& blockPath, const std::string& name, const DiskOptions& options);
    std::string partition(const std::string& diskPath, const std::string& name, std::uint32_t number,
                          std::uint64_t sectors, unsigned minor, const std::string& partName = "");

    // A SATA disk on port ataPORT of the AHCI function 0000:00:1f.2, with libata's IDENTIFY copy.
    std::string ataDisk(const std::string& name, int port, const std::string& model,
                        const std::string& serial, const std::string& firmware, std::uint16_t rotationRate,
                        const DiskOptions& options);
    // An NVMe controller nvmeN on PCI function `pci` with one namespace NAME.
    std::string nvmeNamespace(const std::string& name, const std::string& controller, const std::string& pci,
                              const std::string& model, const std::string& serial,
                              const std::string& firmware, const DiskOptions& options);
    // A USB mass-storage disk behind xHCI function 0000:00:02.0, USB device 2-1, SCSI host 6.
    std::string usbDisk(const std::string& name, const std::string& usbSerial, const DiskOptions& options);
    // A loop device.
    std::string loopDisk(const std::string& name, const DiskOptions& options);

  private:
    std::filesystem::path base_;
};

// IDENTIFY data as libata prints it in sysfs.
std::string identifyText(const std::string& model, const std::string& serial, const std::string& firmware,
                         std::uint16_t rotationRate, bool smartSupported = true);
// The same IDENTIFY data as the 512-byte sector a drive sends.
std::vector<std::uint8_t> identifySector(const std::string& model, const std::string& serial,
                                         const std::string& firmware, std::uint16_t rotationRate);

inline BlockContents tableContents(std::string type, std::string uuid = "") {
    BlockContents c;
    c.partitionTableType = std::move(type);
    c.partitionTableUuid = std::move(uuid);
    return c;
}
inline BlockContents partitionContents(std::string type, std::string uuid, std::string fileSystem = "",
                                       std::string label = "") {
    BlockContents c;
    c.partitionEntryType = std::move(type);
    c.partitionEntryUuid = std::move(uuid);
    c.fileSystemType = std::move(fileSystem);
    c.fileSystemLabel = std::move(label);
    return c;
}

// Contents by kernel name, as udev or libblkid would report them.
class FakeContents : public ContentsProbe {
  public:
    std::map<std::string, BlockContents> byName;
    std::optional<BlockContents> probe(const BlockDevice& device) override {
        auto it = byName.find(device.name);
        if (it == byName.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace kelvane::platform::linux_::testing
