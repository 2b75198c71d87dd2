#pragma once
// Keeps what a drive answers while it is read and saves it as a recorded drive folder (the
// layout of platform/sim/recorded_ata_drive.h and recorded_nvme_drive.h), so that replaying
// the folder gives the reader the same answers: the same sectors, and the same failures through
// status.json. A user's drive read once can thus become a test case.
//
// The plug-ins stand in front of the real ones: every connection opened through them passes
// each call on and notes its outcome. The first answer to an operation is the one kept (the
// readers ask each once per reading). What was never asked is saved as a zero-filled sector
// where the layout requires a file, and left out where it does not.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::platform::linux_ {

// The folder could not be written: which, and why. Nothing is left behind under its name.
class DriveRecordingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class RecordingDrivePlugins : public DrivePlugins {
  public:
    explicit RecordingDrivePlugins(DrivePlugins& inner);
    ~RecordingDrivePlugins() override;

    IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) override;
    IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) override;

    // Whether a connection of that kind was opened (so there is something to save).
    bool hasAtaAnswers() const;
    bool hasNvmeAnswers() const;

    // Save the answers as a new folder. The folder must not exist yet, or be empty; it appears
    // complete or not at all (the files are written beside it and renamed into place).
    // `registryProperties`: the NVMe device's registry properties, kept as registry.json.
    // Throw DriveRecordingError.
    void saveAtaFolder(const std::filesystem::path& folder) const;
    void saveNvmeFolder(const std::filesystem::path& folder,
                        const std::optional<Dictionary>& registryProperties) const;

    struct Answers;  // shared with the connections

  private:
    DrivePlugins& inner_;
    std::shared_ptr<Answers> answers_;
};

// The folder a recording may go to: nullopt when it can be written (missing, or an empty
// folder), else why not. For tools that check before they read a drive.
std::optional<std::string> recordingFolderProblem(const std::filesystem::path& folder);

// Typed JSON (foundation/value_json.h's fromTypedJson reads it back): every number keeps its
// width, so registry properties survive the round trip exactly.
std::string toTypedJsonText(const Value& value);

}  // namespace kelvane::platform::linux_
