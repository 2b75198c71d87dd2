// kelvane-probe nvme DIR|DEVICE [--record DIR]: reads an NVMe drive the way the agent reads a
// drive (tsNVMe) and prints the NVMe health dictionary as JSON.
//
// DIR: a recorded NVMe drive folder (DESIGN.md §6). The folder's registry.json, when present,
// holds the registry properties of the controller's block storage device (the dictionary's
// registry keys); a folder without one stands for a device whose only property is "NVMe SMART
// Capable" true. The drive is presented to the reader as whole disk "disk0" in a registry of
// its own.
//
// DEVICE: an NVMe controller of this computer (/dev/nvme0; its first namespace is read) or a
// namespace (/dev/nvme0n1), read live through the linux world; reading needs the rights to send
// NVMe admin commands. --record DIR then saves what the controller answered as a recorded
// folder, registry.json included, that `kelvane-probe nvme DIR` decodes to the same dictionary.
// DIR must not exist yet or be empty.
//
// Event-log lines the reading writes go to standard error.
//
// Exit status: 0 the reading completed (and was recorded); 1 it did not (no such controller,
// the device is not NVMe SMART capable, or the plug-in, interface, identify or health read
// failed: the dictionary printed is then empty or the registry keys only), or the recording could not be
// saved; 2 bad usage or a folder that is not a readable recording.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "driveaccess/raw/drive_answers.h"
#include "eventlog/ts_log.h"
#include "foundation/value_json.h"
#include "platform/linux/recording_drive_plugins.h"
#include "platform/registry_keys.h"
#include "platform/registry_tree.h"
#include "platform/sim/recorded_nvme_drive.h"
#include "probe_world.h"

namespace kelvane::probe {

namespace {

constexpr const char* kBsdName = "disk0";

int usageError(const std::string& why) {
    std::fprintf(stderr, "kelvane-probe: %s\nusage: kelvane-probe nvme DIR|DEVICE [--record DIR]\n",
                 why.c_str());
    return 2;
}

// Installs a capturing event-log sink for the lifetime of the object, then puts the old one back.
class CapturedEventLog {
  public:
    CapturedEventLog() : previous_(tsLog::sink()), capture_(std::make_shared<EventLogCapture>()) {
        tsLog::install(capture_);
    }
    ~CapturedEventLog() { tsLog::install(previous_); }
    CapturedEventLog(const CapturedEventLog&) = delete;
    CapturedEventLog& operator=(const CapturedEventLog&) = delete;
    std::vector<std::string> messages() const { return capture_->messages(); }

  private:
    std::shared_ptr<EventLogSink> previous_;
    std::shared_ptr<EventLogCapture> capture_;
};

// Prints the dictionary; the exit status for the reading's outcome.
int report(driveaccess::NvmeReading reading, const std::string& what) {
    std::printf("%s\n", toJsonText(Value(std::move(reading.values))).c_str());
    switch (reading.outcome) {
        case driveaccess::NvmeReadOutcome::Complete:
            return 0;
        case driveaccess::NvmeReadOutcome::NotNvme:
            std::fprintf(stderr, "kelvane-probe: %s: the device has no \"NVMe SMART Capable\" property\n",
                         what.c_str());
            return 1;
        case driveaccess::NvmeReadOutcome::SequenceFailed:
            std::fprintf(stderr, "kelvane-probe: %s: the drive could not be read (see the event-log line)\n",
                         what.c_str());
            return 1;
    }
    return 1;
}

int readFolder(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return usageError("'" + folder + "' is not a recorded NVMe drive folder (no such folder)");

    std::optional<platform::sim::RecordedNvmeDrive> drive;
    try {
        drive = platform::sim::RecordedNvmeDrive::load(folder);
    } catch (const platform::sim::RecordedNvmeDriveError& e) {
        std::fprintf(stderr, "kelvane-probe: %s\n", e.what());
        return 2;
    }

    platform::RegistryTree registry([](const std::function<void()>&) {});
    Dictionary deviceProperties =
        drive->registryProperties().value_or(Dictionary{{platform::reg::kNVMeSMARTCapable, Value(true)}});
    const auto stack =
        platform::sim::addNvmeStack(registry, registry.root(), kBsdName, std::move(deviceProperties));
    platform::sim::RecordedNvmePlugins plugins;
    plugins.attach(stack.device, *drive);

    driveaccess::NvmeReading reading;
    std::vector<std::string> events;
    {
        CapturedEventLog log;
        reading = driveaccess::tsNVMe(registry, plugins).read(kBsdName);
        events = log.messages();
    }
    for (const auto& line : events) std::fprintf(stderr, "kelvane-probe: event log: %s\n", line.c_str());
    return report(std::move(reading), folder);
}

int readDevice(const std::string& device, const std::optional<std::string>& recordTo) {
    if (recordTo) {
        if (auto problem = platform::linux_::recordingFolderProblem(*recordTo)) return usageError(*problem);
    }
    LinuxProbeWorld world;
    std::string why;
    auto disk = world.namespaceOfController(device, why);
    if (!disk) {
        std::fprintf(stderr, "kelvane-probe: %s\n", why.c_str());
        return 1;
    }
    auto& drives = world.drives();
    platform::linux_::RecordingDrivePlugins recorder(drives.drivePlugins());
    platform::DrivePlugins& plugins =
        recordTo ? static_cast<platform::DrivePlugins&>(recorder) : drives.drivePlugins();
    int status =
        report(driveaccess::tsNVMe(drives.registry(), plugins).read(*disk), device + " (" + *disk + ")");
    if (!recordTo) return status;
    // The self-test log goes into the folder too, for the window's self-test page.
    driveaccess::readNvmeSelfTestLog(drives.registry(), recorder, *disk);

    if (!recorder.hasNvmeAnswers()) {
        std::fprintf(stderr, "kelvane-probe: nothing recorded: %s could not be opened\n", device.c_str());
        return 1;
    }
    try {
        recorder.saveNvmeFolder(*recordTo, world.driveDeviceProperties(*disk));
    } catch (const platform::linux_::DriveRecordingError& e) {
        std::fprintf(stderr, "kelvane-probe: nothing recorded: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "kelvane-probe: recorded %s in %s\n", device.c_str(), recordTo->c_str());
    return status;
}

}  // namespace

int nvmeCommand(const Args& args) {
    std::string target;
    std::optional<std::string> recordTo;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == "--record") {
            if (i + 1 >= args.size()) return usageError("'--record' needs a folder");
            recordTo = args[++i];
        } else if (arg.starts_with("-")) {
            return usageError("unknown option '" + arg + "'");
        } else if (!target.empty()) {
            return usageError("one folder or device at a time");
        } else {
            target = arg;
        }
    }
    if (target.empty()) return usageError("which recorded NVMe drive folder or device?");
    if (isDevicePath(target)) return readDevice(target, recordTo);
    if (recordTo) return usageError("'--record' saves a live device; '" + target + "' is not a device");
    return readFolder(target);
}

}  // namespace kelvane::probe
