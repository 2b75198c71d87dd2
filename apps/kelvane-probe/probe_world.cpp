/*
 * Builds the probe's view of the real computer around one disk and reads that disk the way the
 * agent does. LinuxProbeWorld swaps the event-log sink for one that prints to standard error while
 * it lives, and owns a LinuxDriveWorld that starts with no disks. diskOfBlockDevice or
 * namespaceOfController resolves a device path and adds only that disk, after which
 * driveDeviceProperties and the readers find it in the registry. readAtaDevice runs these steps
 * for one ATA disk, optionally through a recording wrapper around the drive plugins.
 * linuxDriveDatabaseFile picks the drive database file the agent would load.
 */
#include "probe_world.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "driveaccess/ata/ts_smart.h"
#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_software.h"
#include "platform/linux/recording_drive_plugins.h"
#include "platform/registry_keys.h"

namespace kelvane::probe {

namespace {

namespace fs = std::filesystem;

// Event-log lines of the readers, shown to the user instead of written to a log file.
class StandardErrorLog : public EventLogSink {
  public:
    // Each entry is printed as soon as it arrives, with an "event log:" prefix so it reads apart
    // from the world's own notices.
    void entry(std::string message) override {
        std::fprintf(stderr, "kelvane-probe: event log: %s\n", message.c_str());
    }
};

// The device file a path leads to ("/dev/disk/by-id/…" → "/dev/sda"); nullopt when it does not
// exist.
std::optional<fs::path> deviceFile(const std::string& devicePath, std::string& why) {
    std::error_code ec;
    // canonical follows every symbolic link and fails when the target does not exist, so a by-id
    // link becomes the device node's real path and a missing device leaves the error text in why.
    auto resolved = fs::canonical(devicePath, ec);
    if (ec) {
        why = devicePath + ": " + ec.message();
        return std::nullopt;
    }
    return resolved;
}

// Namespaces sort by their number: nvme0n2 before nvme0n10.
bool namespaceBefore(const std::string& a, const std::string& b) {
    // Shorter names come first and equal lengths compare as text; one controller's namespaces
    // share a prefix, so this orders them by number: nvme0n2 (7 characters) sorts before nvme0n10
    // (8).
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

bool isDevicePath(const std::string& argument) {
    // Anything under /dev counts as a device without being looked at, even when it does not exist;
    // elsewhere stat must succeed and report a block or character device, so a recorded folder or
    // a missing path is not a device.
    if (argument.starts_with("/dev/")) return true;
    struct stat info {};
    return ::stat(argument.c_str(), &info) == 0 && (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode));
}

// The sink installed before construction is kept so the destructor can put it back.
LinuxProbeWorld::LinuxProbeWorld() : previousLog_(tsLog::sink()) {
    tsLog::install(std::make_shared<StandardErrorLog>());
    platform::linux_::LinuxDriveWorldOptions options;
    options.notice = [](const std::string& message) {
        std::fprintf(stderr, "kelvane-probe: %s\n", message.c_str());
    };
    // A command reads one device: only that disk is looked at, when the command names it.
    options.addEveryDisk = false;
    // The executor handed to the world runs each function at once, on the calling thread.
    world_ = std::make_unique<platform::linux_::LinuxDriveWorld>([](const std::function<void()>& f) { f(); },
                                                                 options);
}

LinuxProbeWorld::~LinuxProbeWorld() {
    // The world is destroyed explicitly while the standard-error sink is still installed, so
    // anything it logs while shutting down is still printed; left to the member destructors, it
    // would be destroyed after the previous sink was restored.
    world_.reset();
    tsLog::install(previousLog_);
}

std::optional<std::string> LinuxProbeWorld::diskOfBlockDevice(const std::string& devicePath,
                                                              std::string& why) {
    auto file = deviceFile(devicePath, why);
    if (!file) return std::nullopt;
    const auto name = file->filename().string();
    auto& builder = world_->registryBuilder();
    // sysfs is asked about the name of the resolved device file: for /dev/sda1 that is sda1, whose
    // record names its whole disk sda.
    const auto device = platform::linux_::readBlockDevice(builder.sysfs(), name);
    // The hidden path of a multipath namespace stands for the namespace the kernel shows.
    const auto whole =
        device && !device->hidden ? device->wholeDisk : world_->driveNaming().wholeDiskName(name);
    // addDisk both checks and adds: a kNoObject result is reported as the disk not being in
    // /sys/block, and any other result leaves the disk in the registry for the readers.
    if (builder.addDisk(whole, false) == platform::kNoObject) {
        why = devicePath + ": not a disk of this computer (" + name + " is not in /sys/block)";
        return std::nullopt;
    }
    return whole;
}

std::optional<std::string> LinuxProbeWorld::namespaceOfController(const std::string& devicePath,
                                                                  std::string& why) {
    auto file = deviceFile(devicePath, why);
    if (!file) return std::nullopt;
    auto& builder = world_->registryBuilder();
    const auto name = file->filename().string();
    // A path that names a disk itself, such as a namespace's own block device, is added and
    // returned directly; only a name that is no disk goes on to the controller search.
    if (builder.addDisk(name, false) != platform::kNoObject) {
        return name;
    }

    // A controller: the namespaces whose drive is this controller, told by sysfs alone; only
    // the one read joins the registry.
    std::vector<std::string> namespaces;
    // A block device is kept when its name starts with nvme, it is a whole, non-empty, visible
    // namespace, and its sysfs drive reports NVMe transport with a controller whose /dev path
    // equals the resolved argument; none of them is added to the registry here.
    for (const auto& candidate : builder.sysfs().blockNames()) {
        if (!candidate.starts_with("nvme")) continue;
        auto disk = platform::linux_::readBlockDevice(builder.sysfs(), candidate);
        if (!disk || disk->isPartition || disk->sizeBytes == 0 || disk->hidden) continue;
        auto drive = platform::linux_::readDriveDevice(builder.sysfs(), *disk);
        if (drive.transport == platform::linux_::Transport::Nvme &&
            "/dev/" + drive.nvmeController == file->string())
            namespaces.push_back(candidate);
    }
    if (namespaces.empty()) {
        why = devicePath + ": not an NVMe controller of this computer with a namespace";
        return std::nullopt;
    }
    // The lowest-numbered namespace wins (nvme0n1 over nvme0n2) and is the only one added to the
    // world.
    auto first = *std::min_element(namespaces.begin(), namespaces.end(), namespaceBefore);
    builder.addDisk(first, false);
    return first;
}

std::optional<Dictionary> LinuxProbeWorld::driveDeviceProperties(const std::string& disk) {
    auto& registry = world_->registry();
    // Walks up from the whole disk's media: its parent is the driver and the driver's parent is
    // the device whose properties are returned; each entry is released once its parent is known,
    // and a missing link at any step gives nullopt.
    auto media = registry.getMatchingService(platform::wholeDiskMatching(disk));
    if (media == platform::kNoObject) return std::nullopt;
    auto driver = registry.getParentEntry(media);
    registry.release(media);
    if (driver == platform::kNoObject) return std::nullopt;
    auto device = registry.getParentEntry(driver);
    registry.release(driver);
    if (device == platform::kNoObject) return std::nullopt;
    auto properties = registry.properties(device);
    registry.release(device);
    return properties;
}

int readAtaDevice(const AtaDeviceRead& request) {
    // The recording folder is checked before any drive is touched, so a folder that is not new or
    // empty ends with status 2 and nothing read.
    if (request.recordTo) {
        if (auto problem = platform::linux_::recordingFolderProblem(*request.recordTo)) {
            std::fprintf(stderr, "kelvane-probe ata: %s\n", problem->c_str());
            return 2;
        }
    }
    LinuxProbeWorld world;
    std::string why;
    auto disk = world.diskOfBlockDevice(request.device, why);
    if (!disk) {
        std::fprintf(stderr, "kelvane-probe ata: %s\n", why.c_str());
        return 1;
    }
    auto& drives = world.drives();
    // The recorder wraps the world's drive plugins but is handed to the reader only when recordTo
    // is set; otherwise the reader uses the plugins directly.
    platform::linux_::RecordingDrivePlugins recorder(drives.drivePlugins());
    platform::DrivePlugins& plugins =
        request.recordTo ? static_cast<platform::DrivePlugins&>(recorder) : drives.drivePlugins();
    drivedb::DriveDatabase database(request.database);
    driveaccess::tsSMART reader(drives.registry(), plugins, database, /*isOSX1013=*/false);
    platform::IOReturn status = 0;
    // status receives the reader's IOReturn and is reported only when the dictionary comes back
    // empty.
    auto properties = reader.readSATAbsd(*disk, request.model, request.firmware, &status);
    // The dictionary is printed even when empty, so standard output holds one JSON value whenever
    // a disk was found.
    std::printf("%s\n", toJsonText(Value(properties)).c_str());
    int exitStatus = 0;
    if (properties.empty()) {
        std::fprintf(stderr, "kelvane-probe ata: %s yielded no SMART data (status %s)\n",
                     request.device.c_str(), platform::ioReturnText(status).c_str());
        exitStatus = 1;
    }
    // Without a recording the exit status is settled here: 0 with SMART data, 1 without.
    if (!request.recordTo) return exitStatus;

    // A drive that was opened is worth keeping even when it yielded nothing: its failures are
    // in the folder too.
    if (!recorder.hasAtaAnswers()) {
        std::fprintf(stderr, "kelvane-probe ata: nothing recorded: %s could not be opened\n",
                     request.device.c_str());
        return 1;
    }
    // A failed save is reported and returns 1, whatever the read itself yielded.
    try {
        recorder.saveAtaFolder(*request.recordTo);
    } catch (const platform::linux_::DriveRecordingError& e) {
        std::fprintf(stderr, "kelvane-probe ata: nothing recorded: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "kelvane-probe ata: recorded %s in %s\n", request.device.c_str(),
                 request.recordTo->c_str());
    return exitStatus;
}

fs::path linuxDriveDatabaseFile() {
    // The agent's compiled-in bundle name names the folder of the stored database under the
    // current user's paths.
    const auto bundleName = platform::linux_::CompiledBundleInfo().string("CFBundleName");
    auto stored = drivedb::storedDatabasePath(platform::linux_::LinuxPaths::forCurrentUser(), bundleName);
    std::error_code ec;
    // The stored copy is used whenever it exists; an error from exists counts as absent.
    if (fs::exists(stored, ec)) return stored;
    // A path that does not exist reads as an empty database: every lookup finds nothing.
    return drivedb::systemDatabasePath().value_or(fs::path("/nonexistent/drivedb.h"));
}

}  // namespace kelvane::probe
