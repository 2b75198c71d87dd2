#include "platform/linux/block_contents.h"

#include <blkid/blkid.h>
#include <libudev.h>
#include <sys/sysmacros.h>

#include <mutex>

namespace kelvane::platform::linux_ {

namespace {

// What a probe learns and the name each source gives it: udev's database property, blkid's value.
struct ContentsField {
    std::string BlockContents::*member;
    const char* udevProperty;
    const char* blkidValue;
};

constexpr ContentsField kContentsFields[] = {
    {&BlockContents::partitionTableType, "ID_PART_TABLE_TYPE", "PTTYPE"},
    {&BlockContents::partitionTableUuid, "ID_PART_TABLE_UUID", "PTUUID"},
    {&BlockContents::partitionEntryType, "ID_PART_ENTRY_TYPE", "PART_ENTRY_TYPE"},
    {&BlockContents::partitionEntryUuid, "ID_PART_ENTRY_UUID", "PART_ENTRY_UUID"},
    {&BlockContents::partitionEntryName, "ID_PART_ENTRY_NAME", "PART_ENTRY_NAME"},
    {&BlockContents::fileSystemType, "ID_FS_TYPE", "TYPE"},
    {&BlockContents::fileSystemVersion, "ID_FS_VERSION", "VERSION"},
    {&BlockContents::fileSystemLabel, "ID_FS_LABEL", "LABEL"},
    {&BlockContents::fileSystemUuid, "ID_FS_UUID", "UUID"},
    {&BlockContents::usage, "ID_FS_USAGE", "USAGE"},
};

// The contents a source reports, each field looked up by the source's name for it (`nameIn`
// picks it from the table); `get` answers "" for a name the source has no value for.
template <typename Get>
BlockContents contentsFrom(const char* ContentsField::*nameIn, const Get& get) {
    BlockContents contents;
    for (const auto& field : kContentsFields) contents.*field.member = get(field.*nameIn);
    return contents;
}

class UdevContentsProbe : public ContentsProbe {
  public:
    UdevContentsProbe() : udev_(udev_new()) {}
    ~UdevContentsProbe() override {
        if (udev_) udev_unref(udev_);
    }
    UdevContentsProbe(const UdevContentsProbe&) = delete;
    UdevContentsProbe& operator=(const UdevContentsProbe&) = delete;

    std::optional<BlockContents> probe(const BlockDevice& device) override {
        if (!udev_ || (device.major == 0 && device.minor == 0)) return std::nullopt;
        // A udev context serves one thread at a time; the registry (main queue) and the disk
        // descriptions (drive queue) share this probe.
        std::lock_guard lock(mutex_);
        auto* dev = udev_device_new_from_devnum(udev_, 'b', makedev(device.major, device.minor));
        if (!dev) return std::nullopt;
        std::optional<BlockContents> result;
        // Without udevd there is no database record; the device is then "not initialised".
        if (udev_device_get_is_initialized(dev) > 0) {
            auto get = [&](const char* key) {
                const char* value = udev_device_get_property_value(dev, key);
                return value ? std::string(value) : std::string();
            };
            BlockContents contents = contentsFrom(&ContentsField::udevProperty, get);
            contents.idPath = get("ID_PATH");
            result = std::move(contents);
        }
        udev_device_unref(dev);
        return result;
    }

  private:
    struct udev* udev_;
    std::mutex mutex_;
};

class BlkidContentsProbe : public ContentsProbe {
  public:
    explicit BlkidContentsProbe(std::string devRoot) : devRoot_(std::move(devRoot)) {}

    std::optional<BlockContents> probe(const BlockDevice& device) override {
        auto path = devRoot_ + "/" + device.name;
        // Opens the device read-only; a device the caller may not read yields nothing.
        blkid_probe pr = blkid_new_probe_from_filename(path.c_str());
        if (!pr) return std::nullopt;
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE |
                                                  BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
        blkid_probe_enable_partitions(pr, 1);
        blkid_probe_set_partitions_flags(pr, BLKID_PARTS_ENTRY_DETAILS);
        int rc = blkid_do_safeprobe(pr);
        std::optional<BlockContents> result;
        if (rc >= 0) {  // 0 found something, 1 found nothing: both are knowledge
            auto get = [&](const char* key) {
                const char* value = nullptr;
                return blkid_probe_lookup_value(pr, key, &value, nullptr) == 0 && value ? std::string(value)
                                                                                        : std::string();
            };
            BlockContents contents = contentsFrom(&ContentsField::blkidValue, get);
            // A partition reports its disk's table type too; only a disk has a table of its own.
            if (device.isPartition) contents.partitionTableType.clear(), contents.partitionTableUuid.clear();
            result = std::move(contents);
        }
        blkid_free_probe(pr);
        return result;
    }

  private:
    std::string devRoot_;
};

class LayeredContentsProbe : public ContentsProbe {
  public:
    LayeredContentsProbe(std::unique_ptr<ContentsProbe> first, std::unique_ptr<ContentsProbe> second)
        : first_(std::move(first)), second_(std::move(second)) {}

    std::optional<BlockContents> probe(const BlockDevice& device) override {
        if (first_) {
            if (auto contents = first_->probe(device)) return contents;
        }
        return second_ ? second_->probe(device) : std::nullopt;
    }

  private:
    std::unique_ptr<ContentsProbe> first_, second_;
};

}  // namespace

std::unique_ptr<ContentsProbe> makeUdevContentsProbe() {
    return std::make_unique<UdevContentsProbe>();
}

std::unique_ptr<ContentsProbe> makeBlkidContentsProbe(std::string devRoot) {
    return std::make_unique<BlkidContentsProbe>(std::move(devRoot));
}

std::unique_ptr<ContentsProbe> makeLayeredContentsProbe(std::unique_ptr<ContentsProbe> first,
                                                        std::unique_ptr<ContentsProbe> second) {
    return std::make_unique<LayeredContentsProbe>(std::move(first), std::move(second));
}

std::unique_ptr<ContentsProbe> makeSystemContentsProbe(std::string devRoot) {
    return makeLayeredContentsProbe(makeUdevContentsProbe(), makeBlkidContentsProbe(std::move(devRoot)));
}

}  // namespace kelvane::platform::linux_
