// kelvane-probe nvme DIR: reads a recorded NVMe drive folder (DESIGN.md §6) the way the agent
// reads a drive (Part 2.9, tsNVMe) and prints the NVMe health dictionary as JSON.
//
// The folder's registry.json, when present, holds the registry properties of the controller's
// block storage device (part A of the dictionary); a folder without one stands for a device
// whose only property is "NVMe SMART Capable" true. The drive is presented to the reader as
// whole disk "disk0" in a registry of its own; event-log lines the reading writes go to
// standard error.
//
// Exit status: 0 the reading completed; 1 it did not (the device is not NVMe SMART capable, or
// the plug-in, interface, identify or health read failed: the dictionary printed is then empty
// or part A only); 2 bad usage or a folder that is not a readable recording.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "eventlog/ts_log.h"
#include "foundation/value_json.h"
#include "platform/registry_tree.h"
#include "platform/sim/recorded_nvme_drive.h"

namespace kelvane::probe {

namespace {

constexpr const char* kBsdName = "disk0";

int usageError(const std::string& why) {
    std::fprintf(stderr, "kelvane-probe: %s\nusage: kelvane-probe nvme DIR\n", why.c_str());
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

}  // namespace

int nvmeCommand(const Args& args) {
    std::string folder;
    for (const auto& arg : args) {
        if (arg == "--record")
            return usageError("'--record' reads a live device, which this build cannot do yet");
        if (arg.starts_with("-")) return usageError("unknown option '" + arg + "'");
        if (!folder.empty()) return usageError("one folder at a time");
        folder = arg;
    }
    if (folder.empty()) return usageError("which recorded NVMe drive folder?");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (folder.starts_with("/dev/"))
            return usageError("'" + folder + "': reading devices is not available in this build yet");
        return usageError("'" + folder + "' is not a recorded NVMe drive folder (no such folder)");
    }

    std::optional<platform::sim::RecordedNvmeDrive> drive;
    try {
        drive = platform::sim::RecordedNvmeDrive::load(folder);
    } catch (const platform::sim::RecordedNvmeDriveError& e) {
        std::fprintf(stderr, "kelvane-probe: %s\n", e.what());
        return 2;
    }

    platform::RegistryTree registry([](std::function<void()>) {});
    Dictionary deviceProperties =
        drive->registryProperties().value_or(Dictionary{{"NVMe SMART Capable", Value(true)}});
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
    std::printf("%s\n", toJsonText(Value(std::move(reading.values))).c_str());

    switch (reading.outcome) {
        case driveaccess::NvmeReadOutcome::Complete:
            return 0;
        case driveaccess::NvmeReadOutcome::NotNvme:
            std::fprintf(stderr, "kelvane-probe: %s: the device has no \"NVMe SMART Capable\" property\n",
                         folder.c_str());
            return 1;
        case driveaccess::NvmeReadOutcome::SequenceFailed:
            std::fprintf(stderr, "kelvane-probe: %s: the drive could not be read (see the event-log line)\n",
                         folder.c_str());
            return 1;
    }
    return 1;
}

}  // namespace kelvane::probe
