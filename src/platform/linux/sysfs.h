#pragma once
// Reading the kernel's sysfs tree. The root is injectable so that tests can build a fake tree
// of plain files and relative symbolic links, laid out the way the kernel lays out /sys.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform::linux_ {

class Sysfs {
  public:
    explicit Sysfs(std::filesystem::path root = "/sys");

    const std::filesystem::path& root() const { return root_; }
    // root/class/block/NAME: every disk and partition, whatever bus it hangs on.
    std::filesystem::path blockEntry(std::string_view name) const;
    // Names of every disk and partition, sorted.
    std::vector<std::string> blockNames() const;

    // The attribute's text without surrounding white space; nullopt when it cannot be read.
    std::optional<std::string> text(const std::filesystem::path& attribute) const;
    // The attribute's text exactly as the kernel wrote it (fixed-width fields keep their blanks),
    // less a final line feed.
    std::optional<std::string> rawText(const std::filesystem::path& attribute) const;
    std::optional<std::vector<std::uint8_t>> bytes(const std::filesystem::path& attribute) const;
    // A decimal attribute.
    std::optional<std::uint64_t> number(const std::filesystem::path& attribute) const;
    // The path with every link followed; empty when it does not exist.
    std::filesystem::path resolve(const std::filesystem::path& path) const;
    // The path below the root ("devices/pci0000:00/…"), for matching bus names in it.
    std::string relative(const std::filesystem::path& resolved) const;
    // KEY=value lines of a uevent file.
    std::optional<std::string> ueventValue(const std::filesystem::path& directory,
                                           std::string_view key) const;

  private:
    std::filesystem::path root_;
};

// Blanks (spaces, tabs, line breaks, NULs) removed at both ends.
std::string trimmed(std::string_view text);

}  // namespace kelvane::platform::linux_
