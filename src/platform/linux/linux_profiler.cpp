/*
 * Gathers support data on Linux, one data type at a time. `sources` turns a data type into a list
 * of collectors; each is a program to run, a file to read, or a function that reads sysfs or udev.
 * `describe` runs those collectors in order under one deadline and one cancel flag, and only the
 * kernel-message text is filtered. It then builds one profile document and hands it to the caller
 * in chunks.
 */
#include "platform/linux/linux_profiler.h"

#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "platform/linux/limited_process.h"
#include "platform/linux/sysfs.h"

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

namespace {

// `listDataTypes` prints this list in this order.
constexpr std::array kDataTypes{
    "OperatingSystem", "BlockDevices",          "StorageControllers", "USBStorage",         "DiskProperties",
    "Mounts",          "KernelStorageMessages", "KelvaneDrives",      "KelvaneSmartAnswers"};
// Files are capped at 16 MiB, so a runaway file cannot fill memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;
// The chunk size for `onData`.
constexpr std::size_t kReadSize = std::size_t{64} * 1024;
// Follows the shell's convention of 128 plus the number of the signal that ended a process.
constexpr int kEndedBySignal = 128 + 15;
// The status that the timeout command reports when its limit runs out.
constexpr int kTimedOut = 124;

std::string readFile(const fs::path& file, bool& truncated) {
    std::ifstream in(file, std::ios::binary);
    // One byte more than the cap is read, so a file of exactly 16 MiB is not marked truncated and
    // a longer one is.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A missing or unreadable file reads 0 bytes, giving "" and no truncation.
    text.resize(static_cast<std::size_t>(in.gcount()));
    truncated = text.size() > kMaxFileBytes;
    if (truncated) text.resize(kMaxFileBytes);
    return text;
}

std::string joined(const std::vector<std::string>& argv) {
    std::string out;
    // Joins the arguments with single spaces to label a section, for example "uname -a" with the
    // full path in front.
    for (const auto& a : argv) out += (out.empty() ? "" : " ") + a;
    return out;
}

// The first of the places a system keeps a program in.
std::string program(std::string_view name) {
    for (const auto* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        auto path = std::string(folder) + std::string(name);
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    // When none of the folders has an executable copy, the /usr/bin path is returned anyway, and
    // running it later reports "could not be started".
    return "/usr/bin/" + std::string(name);
}

// Disks only: partitions, loop and RAM devices tell support nothing about drives.
std::vector<std::string> diskNames(const fs::path& sysfs) {
    std::vector<std::string> names;
    std::error_code error;
    // An error, including a missing block folder, ends the listing quietly with what was found so
    // far.
    for (fs::directory_iterator it(sysfs / "block", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with("loop") && !name.starts_with("ram") && !name.starts_with("zram"))
            names.push_back(name);
    }
    // Sorting gives the same disk order in every report.
    std::sort(names.begin(), names.end());
    return names;
}

std::string udevProperties(const std::string& disk) {
    // Each call opens its own udev context and releases it before returning.
    struct udev* udev = udev_new();
    if (!udev) return "udev is not available\n";
    std::string out;
    if (struct udev_device* device = udev_device_new_from_subsystem_sysname(udev, "block", disk.c_str())) {
        for (auto* entry = udev_device_get_properties_list_entry(device); entry;
             entry = udev_list_entry_get_next(entry))
            out +=
                std::string(udev_list_entry_get_name(entry)) + "=" + udev_list_entry_get_value(entry) + "\n";
        udev_device_unref(device);
    } else {
        out = "udev does not know " + disk + "\n";
    }
    udev_unref(udev);
    return out;
}

// Lines "ADDRESS class=… vendor=… device=… driver=…" for the devices whose attribute matches.
std::string deviceLines(const Sysfs& sysfs, const fs::path& bus,
                        const std::function<bool(const fs::path&)>& wanted,
                        const std::vector<std::string>& attributes) {
    std::string out;
    std::vector<fs::path> devices;
    std::error_code error;
    // Devices are sorted by path so that the lines come out in a stable order.
    for (fs::directory_iterator it(bus, error), end; !error && it != end; it.increment(error))
        devices.push_back(it->path());
    std::sort(devices.begin(), devices.end());
    for (const auto& device : devices) {
        if (!wanted(device)) continue;
        out += device.filename().string();
        for (const auto& attribute : attributes)
            if (auto value = sysfs.text(device / attribute)) out += " " + attribute + "=" + *value;
        // Only the name of the driver link's target is shown. A device with no bound driver gets
        // no driver field.
        const auto driver = sysfs.resolve(device / "driver");
        if (!driver.empty()) out += " driver=" + driver.filename().string();
        out += "\n";
    }
    return out;
}

// Takes the first kind of source that is set: the function, then the file, then the program. `end`
// is written only when a program runs, so for the other kinds the caller's initial value stands.
ProfileSection collect(const CollectorSource& source, const LimitedRunOptions& options,
                       LimitedRun::End& end) {
    // The exit status stays empty unless a program ran.
    ProfileSection section{source.label, std::nullopt, "", false};
    if (source.gather) {
        section.text = source.gather();
    } else if (!source.file.empty()) {
        section.text = readFile(source.file, section.truncated);
    } else {
        auto run = runLimited(source.argv, options);
        end = run.end;
        section.exitStatus = run.exitStatus;
        // A program that could not start leaves a one-line note in place of its output.
        section.text =
            run.end == LimitedRun::End::CouldNotStart ? "could not be started" : std::move(run.output);
        section.truncated = run.truncated;
    }
    return section;
}

}  // namespace

std::string storageLines(std::string_view kernelMessages) {
    // Matching is case-sensitive. " sd" needs the leading space to match.
    static constexpr std::array kWords{
        "ata",     "nvme",  "scsi", " sd", "usb-storage",  "uas", "I/O error", "blk_", "critical medium",
        "EXT4-fs", "BTRFS", "XFS",  "md/", "device-mapper"};
    std::string out;
    std::size_t start = 0;
    while (start < kernelMessages.size()) {
        auto end = kernelMessages.find('\n', start);
        // A last line without a newline is still checked, and it gains one in the output.
        if (end == std::string_view::npos) end = kernelMessages.size();
        const auto line = kernelMessages.substr(start, end - start);
        if (std::any_of(kWords.begin(), kWords.end(),
                        [&](const char* w) { return line.find(w) != line.npos; }))
            out.append(line).append("\n");
        // Moves past the newline. On the last line this goes beyond the size and ends the loop.
        start = end + 1;
    }
    return out;
}

LinuxProfiler::LinuxProfiler(fs::path kelvaneClient, fs::path kelvaneProbe, fs::path sysfsRoot)
    : kelvaneClient_(std::move(kelvaneClient)),
      kelvaneProbe_(std::move(kelvaneProbe)),
      sysfs_(std::move(sysfsRoot)) {}

ProcessResult LinuxProfiler::listDataTypes() {
    std::string out = "Available data types:\n";
    for (const auto* type : kDataTypes) out += std::string(type) + "\n";
    return {0, out};
}

std::vector<CollectorSource> LinuxProfiler::sources(const std::string& dataType) const {
    // The Sysfs value is captured by copy into the gather functions, so they remain valid after
    // this call returns.
    const Sysfs sysfs(sysfs_);
    if (dataType == "OperatingSystem")
        return {{"/etc/os-release", {}, "/etc/os-release", {}}, {"", {program("uname"), "-a"}, {}, {}}};
    if (dataType == "BlockDevices") return {{"", {program("lsblk"), "--json", "-O"}, {}, {}}};
    if (dataType == "StorageControllers")
        return {{"PCI mass-storage controllers", {}, {}, [sysfs] {
                     return deviceLines(
                         sysfs, sysfs.root() / "bus/pci/devices",
                         [&](const fs::path& d) {
                             // Keeps devices whose class text starts with 0x01, for example
                             // 0x010802. A device without the attribute reads as "" and is
                             // skipped.
                             return sysfs.text(d / "class").value_or("").starts_with("0x01");
                         },
                         {"class", "vendor", "device", "subsystem_vendor", "subsystem_device"});
                 }}};
    if (dataType == "USBStorage")
        return {{"USB mass-storage interfaces", {}, {}, [sysfs] {
                     return deviceLines(sysfs, sysfs.root() / "bus/usb/devices",
                                        [&](const fs::path& d) {
                                            // Keeps interfaces whose class reads exactly "08". The
                                            // idVendor and product attributes come from the parent
                                            // USB device.
                                            return sysfs.text(d / "bInterfaceClass").value_or("") == "08";
                                        },
                                        {"bInterfaceSubClass", "bInterfaceProtocol", "../idVendor",
                                         "../idProduct", "../manufacturer", "../product", "../speed"});
                 }}};
    if (dataType == "DiskProperties") {
        std::vector<CollectorSource> out;
        for (const auto& disk : diskNames(sysfs_))
            out.push_back(
                {"udev properties of /dev/" + disk, {}, {}, [disk] { return udevProperties(disk); }});
        return out;
    }
    if (dataType == "Mounts") return {{"/proc/self/mountinfo", {}, "/proc/self/mountinfo", {}}};
    if (dataType == "KernelStorageMessages")
        return {{"", {program("journalctl"), "-k", "-b", "--no-pager", "-o", "short-monotonic"}, {}, {}}};
    if (dataType == "KelvaneDrives") return {{"", {kelvaneClient_.string(), "drives", "--json"}, {}, {}}};
    if (dataType == "KelvaneSmartAnswers") {
        std::vector<CollectorSource> out;
        for (const auto& disk : diskNames(sysfs_))
            out.push_back({"", {kelvaneProbe_.string(), "answers", disk}, {}, {}});
        return out;
    }
    return {};
}

int LinuxProfiler::describe(const std::string& dataType, int timeoutSeconds,
                            const std::function<void(std::string_view chunk)>& onData,
                            const std::atomic<bool>& cancelled) {
    const auto sourceList = sources(dataType);
    // An unknown data type gives status 1 and writes nothing.
    if (sourceList.empty()) return 1;
    LimitedRunOptions options;
    // One deadline covers all the sources of the data type, not each source separately.
    options.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    options.cancelled = &cancelled;
    // The programs speak plainly; the client finds the agent on this session's bus, the probe
    // the privileged helper on the system bus.
    options.environment = inheritedEnvironment(
        {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"});
    options.environment.push_back("LC_ALL=C.UTF-8");
    std::vector<ProfileSection> sections;
    for (const auto& source : sourceList) {
        auto end = LimitedRun::End::Exited;
        auto section = collect(source, options, end);
        // Cancellation or a timeout in any source returns at once. Sections gathered before it are
        // dropped and `onData` is never called.
        if (end == LimitedRun::End::Cancelled || cancelled) return kEndedBySignal;
        if (end == LimitedRun::End::TimedOut) return kTimedOut;
        // A source without a label is named by its command line.
        if (section.source.empty()) section.source = joined(source.argv);
        if (dataType == "KernelStorageMessages") section.text = storageLines(section.text);
        sections.push_back(std::move(section));
    }
    const auto document = profileDocument(dataType, sections);
    // A 150 KiB document reaches `onData` as three chunks of 64, 64 and 22 KiB.
    for (std::size_t at = 0; at < document.size(); at += kReadSize)
        onData(std::string_view(document).substr(at, kReadSize));
    return 0;
}

}  // namespace kelvane::platform::linux_
