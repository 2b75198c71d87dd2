/*
 * Builds throwaway sysfs-like trees in a temporary folder for tests, plus IDENTIFY data for fake
 * ATA drives. The low-level calls file, bytes and link create parent folders on demand and
 * overwrite what is there, and the disk builders compose them into device paths that end in
 * blockDisk, which writes the block attributes and registers the disk under class/block. ataDisk,
 * nvmeNamespace and usbDisk each add the attributes their bus has and link the disk's device entry
 * back to them. identifyWords lays out one 256-word IDENTIFY block that identifyText prints as hex
 * and identifySector packs as bytes, so both describe the same drive.
 */
#include "fake_sysfs.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kelvane::platform::linux_::testing {

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs() {
    auto pattern = (fs::temp_directory_path() / "kelvane-sysfs-XXXXXX").string();
    // mkdtemp writes the created name into the pattern's buffer in place, which is why the pattern
    // is kept as the base.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    // class/block exists from the start because every blockDisk call links its disk there.
    fs::create_directories(root() / "class" / "block");
    fs::create_directories(base_ / "dev");
}

FakeSysfs::~FakeSysfs() {
    std::error_code ec;
    // Errors are ignored so the destructor never throws.
    fs::remove_all(base_, ec);
}

void FakeSysfs::file(const std::string& relative, const std::string& content) {
    auto path = root() / relative;
    fs::create_directories(path.parent_path());
    // Content is written exactly as given, with no newline added; callers include their own.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void FakeSysfs::bytes(const std::string& relative, const std::vector<std::uint8_t>& content) {
    auto path = root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// Creates the target folder too, so the link never dangles, and removes any old entry first so
// re-linking a path replaces it. The link is stored relative to its own folder: linking
// class/block/sda to devices/x/block/sda stores ../../devices/x/block/sda, which resolves inside
// this tree.
void FakeSysfs::link(const std::string& relative, const std::string& target) {
    auto path = root() / relative;
    fs::create_directories(path.parent_path());
    fs::create_directories(root() / target);
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_directory_symlink((root() / target).lexically_relative(path.parent_path()), path);
}

void FakeSysfs::remove(const std::string& relative) {
    // Unlike the destructor, this throws if removal fails.
    fs::remove_all(root() / relative);
}

// Writes the attributes a block disk has from the options, with the physical block size set to the
// logical one. The uevent repeats major, minor and diskseq so both sources agree. It returns
// blockPath unchanged so callers can add more files or links under it.
std::string FakeSysfs::blockDisk(const std::string& blockPath, const std::string& name,
                                 const DiskOptions& o) {
    file(blockPath + "/size", std::to_string(o.sectors) + "\n");
    file(blockPath + "/dev", std::to_string(o.major) + ":" + std::to_string(o.minor) + "\n");
    file(blockPath + "/removable", o.removable ? "1\n" : "0\n");
    file(blockPath + "/ro", "0\n");
    file(blockPath + "/hidden", "0\n");
    file(blockPath + "/diskseq", std::to_string(o.diskseq) + "\n");
    file(blockPath + "/queue/rotational", o.rotational ? "1\n" : "0\n");
    file(blockPath + "/queue/logical_block_size", std::to_string(o.logicalBlockSize) + "\n");
    file(blockPath + "/queue/physical_block_size", std::to_string(o.logicalBlockSize) + "\n");
    file(blockPath + "/uevent", "MAJOR=" + std::to_string(o.major) + "\nMINOR=" + std::to_string(o.minor) +
                                    "\nDEVNAME=" + name +
                                    "\nDEVTYPE=disk\nDISKSEQ=" + std::to_string(o.diskseq) + "\n");
    link("class/block/" + name, blockPath);
    return blockPath;
}

// The partition folder nests inside the disk's, with its start fixed at 2048 and major 8 in both
// dev and uevent whatever the disk's options. PARTNAME is written only when partName is not empty.
std::string FakeSysfs::partition(const std::string& diskPath, const std::string& name, std::uint32_t number,
                                 std::uint64_t sectors, unsigned minor, const std::string& partName) {
    auto path = diskPath + "/" + name;
    file(path + "/partition", std::to_string(number) + "\n");
    file(path + "/size", std::to_string(sectors) + "\n");
    file(path + "/start", "2048\n");
    file(path + "/ro", "0\n");
    file(path + "/dev", "8:" + std::to_string(minor) + "\n");
    std::string uevent = "MAJOR=8\nMINOR=" + std::to_string(minor) + "\nDEVNAME=" + name +
                         "\nDEVTYPE=partition\nPARTN=" + std::to_string(number) + "\n";
    if (!partName.empty()) uevent += "PARTNAME=" + partName + "\n";
    file(path + "/uevent", uevent);
    link("class/block/" + name, path);
    return path;
}

std::string FakeSysfs::ataDisk(const std::string& name, int port, const std::string& model,
                               const std::string& serial, const std::string& firmware,
                               std::uint16_t rotationRate, const DiskOptions& options) {
    // The SCSI host is the port minus one: port 1 gives host0, target0:0:0 and device 0:0:0:0.
    auto host = std::to_string(port - 1);
    auto portPath = "devices/pci0000:00/0000:00:1f.2/ata" + std::to_string(port);
    auto scsi = portPath + "/host" + host + "/target" + host + ":0:0/" + host + ":0:0:0";
    file("devices/pci0000:00/0000:00:1f.2/vendor", "0x8086\n");
    file(scsi + "/vendor", "ATA     \n");
    // The SCSI attributes get the model cut to 16 characters and the firmware to 4, while the
    // identify text below gets the full strings.
    file(scsi + "/model", model.substr(0, 16) + "\n");
    file(scsi + "/rev", firmware.substr(0, 4) + "\n");
    std::vector<std::uint8_t> pg80{0x00, 0x80, 0x00, 0x14};
    // The serial is padded with spaces or cut to exactly 20 bytes: KVSATA0001 gets 10 spaces, and
    // a 25-character serial keeps its first 20.
    auto padded = serial + std::string(20 - std::min<std::size_t>(20, serial.size()), ' ');
    pg80.insert(pg80.end(), padded.begin(), padded.begin() + 20);
    bytes(scsi + "/vpd_pg80", pg80);
    auto dev = "dev" + std::to_string(port) + ".0";
    // For port 1 this is ata1/link1/dev1.0/ata_device/dev1.0/id under the port folder.
    file(portPath + "/link" + std::to_string(port) + "/" + dev + "/ata_device/" + dev + "/id",
         identifyText(model, serial, firmware, rotationRate));
    auto block = blockDisk(scsi + "/block/" + name, name, options);
    link(block + "/device", scsi);
    return block;
}

std::string FakeSysfs::nvmeNamespace(const std::string& name, const std::string& controller,
                                     const std::string& pci, const std::string& model,
                                     const std::string& serial, const std::string& firmware,
                                     const DiskOptions& options) {
    // pci may be a nested path such as 0000:00:07.0/0000:05:00.0, which places the controller
    // under an upstream port.
    auto ctrl = "devices/pci0000:00/" + pci + "/nvme/" + controller;
    // The model is padded with spaces to 40 characters, and the serial gets ten trailing spaces,
    // as in real attributes.
    file(ctrl + "/model", model + std::string(40 - model.size(), ' ') + "\n");
    file(ctrl + "/serial", serial + "          \n");
    file(ctrl + "/firmware_rev", firmware + "\n");
    file(ctrl + "/transport", "pcie\n");
    link(ctrl + "/device", "devices/pci0000:00/" + pci);
    auto block = blockDisk(ctrl + "/" + name, name, options);
    file(block + "/nsid", "1\n");
    // The namespace's device entry points to the controller, and the controller's to its PCI
    // function.
    link(block + "/device", ctrl);
    return block;
}

std::string FakeSysfs::usbDisk(const std::string& name, const std::string& usbSerial,
                               const DiskOptions& options) {
    auto usb = std::string("devices/pci0000:00/0000:00:02.0/usb2/2-1");
    file(usb + "/idVendor", "46f4\n");
    file(usb + "/idProduct", "0001\n");
    file(usb + "/manufacturer", "QEMU\n");
    file(usb + "/product", "QEMU USB HARDDRIVE\n");
    // An empty usbSerial leaves out the serial file, modelling a USB device that reports none.
    if (!usbSerial.empty()) file(usb + "/serial", usbSerial + "\n");
    auto scsi = usb + "/2-1:1.0/host6/target6:0:0/6:0:0:0";
    file(scsi + "/vendor", "QEMU    \n");
    file(scsi + "/model", "QEMU HARDDISK   \n");
    file(scsi + "/rev", "2.5+\n");
    auto block = blockDisk(scsi + "/block/" + name, name, options);
    link(block + "/device", scsi);
    return block;
}

std::string FakeSysfs::loopDisk(const std::string& name, const DiskOptions& options) {
    // A loop disk sits under devices/virtual/block and gets no device link.
    return blockDisk("devices/virtual/block/" + name, name, options);
}

namespace {

std::array<std::uint16_t, 256> identifyWords(const std::string& model, const std::string& serial,
                                             const std::string& firmware, std::uint16_t rotationRate,
                                             bool smartSupported) {
    std::array<std::uint16_t, 256> words{};
    // Packs two characters per word with the first in the high byte, so "KV" becomes 0x4B56. Text
    // is padded with spaces and only count words are read, so short text is space-filled and long
    // text is cut at 2 * count characters.
    auto put = [&](int first, int count, const std::string& text) {
        auto padded = text + std::string(static_cast<std::size_t>(count) * 2, ' ');
        for (int i = 0; i < count; ++i) {
            words[static_cast<std::size_t>(first + i)] =
                static_cast<std::uint16_t>((static_cast<unsigned char>(padded[2 * i]) << 8) |
                                           static_cast<unsigned char>(padded[2 * i + 1]));
        }
    };
    words[0] = 0x0040;
    // Serial, firmware and model take 20, 8 and 40 characters.
    put(10, 10, serial);
    put(23, 4, firmware);
    put(27, 20, model);
    // smartSupported only changes the low bit of words 82 and 85.
    words[82] = smartSupported ? 0x4021 : 0x4020;
    words[83] = 0x7400;
    words[85] = smartSupported ? 0x4021 : 0x4020;
    words[87] = 0x4000;
    // The rotation argument goes in raw, so tests can place any value in this word.
    words[217] = rotationRate;
    return words;
}

}  // namespace

// Prints each word as four lowercase hex digits, with a space after each word and a newline after
// every eighth, so 256 words make 32 lines and 1280 characters ending in a newline.
std::string identifyText(const std::string& model, const std::string& serial, const std::string& firmware,
                         std::uint16_t rotationRate, bool smartSupported) {
    auto words = identifyWords(model, serial, firmware, rotationRate, smartSupported);
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Four digits and the terminating NUL fit in eight bytes.
        char word[8];
        std::snprintf(word, sizeof word, "%04x", words[i]);
        text += word;
        text += (i % 8 == 7) ? "\n" : " ";
    }
    return text;
}

std::vector<std::uint8_t> identifySector(const std::string& model, const std::string& serial,
                                         const std::string& firmware, std::uint16_t rotationRate) {
    // SMART is always marked as supported in the sector form.
    auto words = identifyWords(model, serial, firmware, rotationRate, true);
    std::vector<std::uint8_t> sector(512);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Each word is stored low byte first: word 0, 0x0040, becomes sector bytes 0x40 then 0x00.
        sector[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        sector[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return sector;
}

}  // namespace kelvane::platform::linux_::testing
