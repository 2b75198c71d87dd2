#pragma once
// A recorded drive folder that a registry node of a fixture serves: an ATA drive (its folder
// holds smart-data.bin) or an NVMe controller (its folder holds health.bin).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/drive_plugins.h"
#include "platform/sim/recorded_ata_drive.h"
#include "platform/sim/recorded_nvme_drive.h"

namespace kelvane::platform::sim {

class SimRecording {
  public:
    // Reads the whole folder. Throws std::runtime_error (the recorded drives' own errors among
    // them) saying which file is missing or malformed.
    static SimRecording load(const std::filesystem::path& folder);

    bool isAta() const { return std::holds_alternative<RecordedAtaDrive>(drive_); }
    bool isNvme() const { return std::holds_alternative<RecordedNvmeDrive>(drive_); }
    const std::filesystem::path& folder() const { return folder_; }

    // A new connection; a drive of the other kind has no such plug-in (kIOReturnUnsupported).
    IOReturn openAta(std::unique_ptr<AtaSmartInterface>& out, double secondsSinceStart = 0) const;
    // The same with the computer's clock, on which the drive's self-tests run.
    IOReturn openAta(std::unique_ptr<AtaSmartInterface>& out, const std::function<double()>& clock) const;
    IOReturn openNvme(std::unique_ptr<NvmeSmartInterface>& out,
                      const std::function<double()>& clock = nullptr) const;

    // The drive itself, for tests that make an operation fail; copies share the drive's state.
    RecordedAtaDrive* ata() { return std::get_if<RecordedAtaDrive>(&drive_); }
    RecordedNvmeDrive* nvme() { return std::get_if<RecordedNvmeDrive>(&drive_); }

  private:
    SimRecording(std::filesystem::path folder, std::variant<RecordedAtaDrive, RecordedNvmeDrive> drive)
        : folder_(std::move(folder)), drive_(std::move(drive)) {}
    std::filesystem::path folder_;
    std::variant<RecordedAtaDrive, RecordedNvmeDrive> drive_;
};

// Where a fixture's "recording" lies: an absolute path as given; a relative one first below the
// fixture's own folder, then below the shared fixtures folder (the repository's fixtures/).
// nullopt when neither holds a folder of that name.
std::optional<std::filesystem::path> findRecordingFolder(
    std::string_view given, const std::filesystem::path& fixtureDir,
    const std::optional<std::filesystem::path>& sharedFixturesDir);

// The nearest folder named "fixtures" that is `dir` or holds it; nullopt when there is none.
std::optional<std::filesystem::path> enclosingFixturesFolder(const std::filesystem::path& dir);

}  // namespace kelvane::platform::sim
