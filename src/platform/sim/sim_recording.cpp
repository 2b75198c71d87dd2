/*
 * Loads a recorded drive from a folder, choosing NVMe or ATA by which marker file is present, and
 * opens SMART interfaces only of the kind the recording holds. Helper functions resolve a
 * fixture's relative recording folder against the fixture's folder first and a shared fixtures
 * folder second. Another helper finds the nearest enclosing folder named "fixtures".
 */
#include "platform/sim/sim_recording.h"

#include <stdexcept>
#include <system_error>

namespace kelvane::platform::sim {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
    std::error_code ec;
    // The error_code overloads make a missing or unreadable path count as false instead of
    // throwing.
    return fs::is_regular_file(p, ec);
}

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

SimRecording SimRecording::load(const fs::path& folder) {
    // health.bin is checked first, so a folder holding both files loads as NVMe.
    if (isFile(folder / "health.bin")) return SimRecording(folder, RecordedNvmeDrive::load(folder));
    if (isFile(folder / "smart-data.bin")) return SimRecording(folder, RecordedAtaDrive(folder));
    throw std::runtime_error(
        folder.string() +
        " is neither a recorded ATA drive (smart-data.bin) nor a recorded NVMe drive (health.bin)");
}

IOReturn SimRecording::openAta(std::unique_ptr<AtaSmartInterface>& out, double secondsSinceStart) const {
    if (auto drive = std::get_if<RecordedAtaDrive>(&drive_)) return drive->open(out, secondsSinceStart);
    // Opening an interface of the other kind reports kIOReturnUnsupported instead of failing the
    // load.
    return kIOReturnUnsupported;
}

IOReturn SimRecording::openAta(std::unique_ptr<AtaSmartInterface>& out,
                               const std::function<double()>& clock) const {
    if (auto drive = std::get_if<RecordedAtaDrive>(&drive_)) return drive->open(out, clock);
    return kIOReturnUnsupported;
}

IOReturn SimRecording::openNvme(std::unique_ptr<NvmeSmartInterface>& out,
                                const std::function<double()>& clock) const {
    if (auto drive = std::get_if<RecordedNvmeDrive>(&drive_)) return drive->open(out, clock);
    return kIOReturnUnsupported;
}

std::optional<fs::path> findRecordingFolder(std::string_view given, const fs::path& fixtureDir,
                                            const std::optional<fs::path>& sharedFixturesDir) {
    fs::path path(given);
    if (path.empty()) return std::nullopt;
    // An absolute path is used as given, only if it is a folder, and never falls back to the
    // shared folder. Relative hits are normalised, so "a/../drive" becomes fixtureDir/drive.
    if (path.is_absolute()) return isFolder(path) ? std::optional(path) : std::nullopt;
    if (isFolder(fixtureDir / path)) return (fixtureDir / path).lexically_normal();
    if (sharedFixturesDir && isFolder(*sharedFixturesDir / path))
        return (*sharedFixturesDir / path).lexically_normal();
    return std::nullopt;
}

std::optional<fs::path> enclosingFixturesFolder(const fs::path& dir) {
    std::error_code ec;
    fs::path at = fs::absolute(dir, ec);
    if (ec) return std::nullopt;
    at = at.lexically_normal();
    for (;;) {
        // The starting folder itself is checked first, so a folder named fixtures returns itself,
        // and /a/fixtures/b yields /a/fixtures.
        if (at.filename() == "fixtures") return at;
        // Only the root has no relative path, so the climb ends there with no result.
        if (!at.has_relative_path()) return std::nullopt;
        at = at.parent_path();
    }
}

}  // namespace kelvane::platform::sim
