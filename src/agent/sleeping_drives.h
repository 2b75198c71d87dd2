#pragma once
// Sleeping disks are left asleep: before a pass reads a spinning disk, the agent asks its power
// mode (CHECK POWER MODE, which never spins a disk up), and a disk in standby is skipped for
// that pass: no SMART command, no history row; its record keeps its last values with
// "Drive PowerState" = "standby". So that a disk that never wakes is not unwatched for ever,
// after `forceReadAfter` skipped passes in a row it is read anyway (0: never).
//
// Only rotational ATA drives are asked: an SSD or NVMe drive has nothing to spin up, and one
// more command would only cost. A drive whose power mode cannot be known (no answer, a
// connection that cannot ask) is read as always. The event log hears of a change of state,
// not of every pass: once when a disk is first found asleep or falls asleep, once when it
// wakes.
//
// The log timer's drive queue is the only caller; one lock keeps removal from another thread safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/value.h"

namespace kelvane::agent {

class SleepingDrives {
  public:
    SleepingDrives(bool enabled, unsigned forceReadAfter)
        : enabled_(enabled), forceReadAfter_(forceReadAfter) {}

    // Whether the drive of this record is one whose power mode is asked before a read.
    bool asksPowerMode(const Dictionary& record) const;

    struct Decision {
        bool read = true;
        std::optional<std::string> logLine;  // "AGT …", when the state changed or a read is forced
    };
    // The decision for one pass, from the drive's power mode (the CHECK POWER MODE count
    // register; nothing when it cannot be known).
    Decision beforeRead(const std::string& bsd, std::optional<std::uint8_t> powerMode);

    void forget(const std::string& bsd);

  private:
    struct DriveState {
        std::string state;  // "standby", "idle", "active"; empty before the first answer
        unsigned skipped = 0;
    };
    bool enabled_;
    unsigned forceReadAfter_;
    std::mutex mutex_;
    std::map<std::string, DriveState> drives_;
};

// The record of a skipped pass: the last one, with "Drive PowerState".
Dictionary sleepingRecord(Dictionary previous, const std::string& powerState);

}  // namespace kelvane::agent
