/*
 * Decides, for each pass and drive, whether a rotational SATA disk is read. asksPowerMode picks
 * the drives to ask, and beforeRead turns a power-mode answer into a Decision while keeping each
 * drive's last state and skip count under mutex_. forget drops a drive's state, and sleepingRecord
 * marks the record kept for a skipped pass.
 */
#include "agent/sleeping_drives.h"

#include "agent/drive_record.h"
#include "agent/drive_record_keys.h"
#include "protocol/ata_command.h"

namespace kelvane::agent {

bool SleepingDrives::asksPowerMode(const Dictionary& record) const {
    const DriveRecord drive = DriveRecord::from(record);
    // When disabled, or for a drive that is not SATA or is NVMe, the power mode is never asked.
    if (!enabled_ || !drive.sata() || drive.nvme()) return false;
    // A drive of another type and with no rpm is not asked.
    return drive.driveType == "HDD" || drive.rpm.value_or(0) > 0;
}

SleepingDrives::Decision SleepingDrives::beforeRead(const std::string& bsd,
                                                    std::optional<std::uint8_t> powerMode) {
    using protocol::ata::PowerState;
    const PowerState state = powerMode ? protocol::ata::powerStateOf(*powerMode) : PowerState::Unknown;
    // An unknown state returns the default Decision (read, no line) and leaves the stored state
    // untouched.
    if (state == PowerState::Unknown) return {};
    const std::string name = protocol::ata::powerStateName(state);

    std::lock_guard lock(mutex_);
    DriveState& drive = drives_[bsd];
    // The first known state is not a change worth logging when the disk is awake.
    const bool firstAnswer = drive.state.empty();
    const bool changed = name != drive.state;
    drive.state = name;
    Decision decision;
    if (state != PowerState::Standby) {
        drive.skipped = 0;
        // A disk found awake is the normal case and not worth a line; one that wakes is.
        if (changed && !firstAnswer) decision.logLine = "AGT " + bsd + " power state " + name;
        return decision;
    }
    // With forceReadAfter 3, three standby passes are skipped (skipped 1, 2, 3) and the fourth is
    // read, resetting skipped to 0. The next standby pass skips again with no line, since the
    // state is unchanged.
    if (forceReadAfter_ > 0 && drive.skipped >= forceReadAfter_) {
        decision.logLine =
            "AGT " + bsd + " asleep for " + std::to_string(drive.skipped) + " passes: SMART read anyway";
        drive.skipped = 0;
        return decision;
    }
    ++drive.skipped;
    decision.read = false;
    if (changed)
        decision.logLine = "AGT " + bsd + " power state standby: SMART reading skipped while it sleeps";
    return decision;
}

void SleepingDrives::forget(const std::string& bsd) {
    std::lock_guard lock(mutex_);
    drives_.erase(bsd);
}

// Takes the record by value and returns the changed copy.
Dictionary sleepingRecord(Dictionary previous, const std::string& powerState) {
    previous[std::string(record::kDrivePowerState)] = powerState;
    return previous;
}

}  // namespace kelvane::agent
