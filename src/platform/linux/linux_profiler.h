#pragma once
// The profiler of a Linux computer: Kelvane's own collectors, one per data type, each gathering
// what support needs to know about the drives and their surroundings:
//   OperatingSystem        /etc/os-release and the kernel (uname -a)
//   BlockDevices           lsblk --json -O
//   StorageControllers     the PCI mass-storage controllers (sysfs)
//   USBStorage             the USB mass-storage interfaces and their devices (sysfs)
//   DiskProperties         the udev properties of every disk
//   Mounts                 /proc/self/mountinfo
//   KernelStorageMessages  the storage lines of the kernel's messages of this boot (journalctl)
//   KelvaneDrives          the agent's own drive table (kelvane drives --json)
//   KelvaneSmartAnswers    every disk's raw SMART answers of one read (kelvane-probe answers
//                          DISK, through the privileged helper where the user may not ask the
//                          drive); a disk that cannot be read says why in one line
// Programs are run directly with an argument vector, in a process group of their own, within the
// data type's time limit; cancelling ends only them. Each data type's output is one document of
// the shape the report's merge expects (profile_document.h).

#include <filesystem>
#include <functional>

#include "platform/linux/profile_document.h"
#include "platform/report_tools.h"

namespace kelvane::platform::linux_ {

// Where one part of a data type comes from: a program, a file, or code of ours.
struct CollectorSource {
    std::string label;
    std::vector<std::string> argv;
    std::filesystem::path file;
    std::function<std::string()> gather;
};

class LinuxProfiler : public Profiler {
  public:
    // `kelvaneClient`: the `kelvane` program that asks the agent for its drive table;
    // `kelvaneProbe`: the `kelvane-probe` program that asks a disk for its raw SMART answers.
    LinuxProfiler(std::filesystem::path kelvaneClient, std::filesystem::path kelvaneProbe,
                  std::filesystem::path sysfsRoot = "/sys");

    ProcessResult listDataTypes() override;
    int describe(const std::string& dataType, int timeoutSeconds,
                 const std::function<void(std::string_view chunk)>& onData,
                 const std::atomic<bool>& cancelled) override;

    // The sources of one data type (empty for a data type it does not know).
    std::vector<CollectorSource> sources(const std::string& dataType) const;

  private:
    std::filesystem::path kelvaneClient_;
    std::filesystem::path kelvaneProbe_;
    std::filesystem::path sysfs_;
};

// The kernel's message lines that concern storage.
std::string storageLines(std::string_view kernelMessages);

}  // namespace kelvane::platform::linux_
