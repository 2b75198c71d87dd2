#pragma once
// A recorded ATA drive: the simulated computer's AtaSmartInterface, served from a folder
// (DESIGN.md §6):
//
//   identify.bin, smart-data.bin, smart-thresholds.bin   512 bytes each, required
//   log-00.bin, log-01.bin, log-06.bin                   512 bytes each, optional; a log whose
//                                                         file is absent is refused by the drive
//                                                         (kIOReturnDeviceError, an ATA abort)
//   return-status                                         optional text: the threshold-exceeded
//                                                         byte of SMART RETURN STATUS (decimal or
//                                                         0x-hex; absent: 0)
//   status.json                                           optional: statuses to return per
//                                                         operation (below)
//   selftest.json                                         optional: a scripted self-test (below)
//   power-mode.json                                       optional: the power mode over time
//                                                         (below)
//
// status.json maps operation names to 32-bit statuses (a number or a "0x…" string):
//   { "open": …, "SMARTEnableDisableOperations": …, "SMARTEnableDisableAutosave": …,
//     "SMARTReturnStatus": …, "SMARTExecuteOffLineImmediate": …, "SMARTReadData": …,
//     "SMARTValidateReadData": …, "SMARTReadDataThresholds": …, "GetATAIdentifyData": …,
//     "SMARTReadLogAtAddress": status | { "6": status, … } }
// A failing operation leaves its buffer untouched. Without a status, SMARTValidateReadData
// checks the sector's checksum (the 512 bytes sum to 0 modulo 256) as the plug-in does.
//
// A self-test the drive is told to start (SMART EXECUTE OFF-LINE IMMEDIATE: short, extended,
// or conveyance when its SMART data offers it) runs on the simulated computer's clock for as
// long as its SMART data's polling time says, reporting the tenths still to do in byte 363 (the
// checksum byte is adjusted so the sector's validity is unchanged); at its end byte 363 says
// "completed" and a new descriptor goes into the self-test log (log 6), when the drive has one.
// The abort subcommand ends a running test as "aborted by host", logged the same way.
// selftest.json can make the tests quicker, or replay what a real drive reported instead:
//   { "minuteSeconds": 0.5,
//     "short":    { "byte363": [249, {"value": 249, "ticks": 28}, …, 0], "log": "FILE" },
//     "extended": { … } }
// "minuteSeconds" is how many seconds of the clock a minute of the drive's test takes (60). A
// script of its kind replaces the test's course: each byte-363 value stands for one second of
// the clock; once the last value is reached the test is over: that value stays in the drive's
// SMART data and the self-test log becomes the 512-byte file "log" (relative to the folder),
// when one is given. A drive opened without a clock (a tool's one-drive computer) counts each
// SMART READ DATA as a second.
//
// power-mode.json scripts what CHECK POWER MODE answers, from each moment on (seconds since
// the simulated computer started, in time order; before the first: active):
//   [ {"at": 600, "mode": "standby"}, {"at": 2400, "mode": "active"} ]
// A mode is "active" (FFh), "idle" (80h), "standby" (00h) or the count register's byte. Like a
// real disk, a drive in standby that gets any other command spins up and stays up until the
// script's next change; CHECK POWER MODE itself never wakes it.
//
// All files are read when the drive is constructed; a missing required file, a file of the
// wrong size or an unreadable description throws RecordedDriveError. The drive's state
// (SMART enabled, a test's progress) lives as long as any copy of the drive or any open
// connection, and is thread-safe.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_plugins.h"
#include "platform/registry_tree.h"

namespace kelvane::platform::sim {

// A recorded drive folder that cannot be served: which file, and what is wrong with it.
class RecordedDriveError : public std::runtime_error {
  public:
    RecordedDriveError(std::filesystem::path file, const std::string& problem);
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

class RecordedAtaDrive {
  public:
    explicit RecordedAtaDrive(const std::filesystem::path& folder);  // throws RecordedDriveError

    const std::filesystem::path& folder() const;

    // A new connection (the plug-in interface); status.json's "open" can refuse it. The time
    // is the simulated computer's, for the power-mode script.
    IOReturn open(std::unique_ptr<AtaSmartInterface>& out, double secondsSinceStart = 0) const;
    // The same with the computer's clock, which a self-test then runs on.
    IOReturn open(std::unique_ptr<AtaSmartInterface>& out, const std::function<double()>& clock) const;

    // Makes an operation (a status.json name) return status from now on; 0 lets it succeed
    // again. For "SMARTReadLogAtAddress" the address narrows it to one log (-1: every log).
    // Throws std::invalid_argument for an unknown operation name.
    void failOperation(std::string_view operation, IOReturn status, int logAddress = -1);

    // What the connections did, in order, e.g. "open", "SMARTEnableDisableOperations(1)",
    // "GetATAIdentifyData", "SMARTReadLogAtAddress(6)", "Release".
    std::vector<std::string> journal() const;
    void clearJournal();
    int openConnections() const;
    bool smartEnabled() const;

    struct State;  // shared with the connections

  private:
    std::shared_ptr<State> state_;
};

// DrivePlugins that serve recorded ATA drives on chosen registry nodes. Any other node has
// no ATA plug-in (kIOReturnUnsupported); NVMe is never offered.
class RecordedAtaPlugins : public DrivePlugins {
  public:
    void attach(RegistryObject service, RecordedAtaDrive drive);
    IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) override;
    IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) override;

  private:
    std::map<RegistryObject, RecordedAtaDrive> drives_;
};

// The registry nodes of one SATA disk as the I/O Kit stacks them under parent: port →
// device (with "SMART Capable", "Serial Number", "Model", "Product Revision Level" from
// deviceProperties) → block storage driver → whole media (with "BSD Name"). Returns the
// SMART-capable device node and the media node.
struct AtaDiskNodes {
    RegistryObject smartCapable = kNoObject;
    RegistryObject media = kNoObject;
};
AtaDiskNodes addAtaDiskNodes(RegistryTree& tree, RegistryObject parent, std::string_view bsdName,
                             Dictionary deviceProperties = {});

// One recorded ATA drive in a computer of its own: a registry holding the drive's stack
// (media bsdName) and plug-ins serving the folder on its SMART-capable node. For the probe
// and tests that need nothing else of the simulated computer. Throws RecordedDriveError.
class RecordedAtaComputer {
  public:
    explicit RecordedAtaComputer(const std::filesystem::path& folder, std::string bsdName = "disk0");

    RegistryTree& registry() { return registry_; }
    RecordedAtaPlugins& plugins() { return plugins_; }
    RecordedAtaDrive& drive() { return drive_; }
    const std::string& bsdName() const { return bsdName_; }
    const AtaDiskNodes& nodes() const { return nodes_; }

  private:
    RecordedAtaDrive drive_;
    std::string bsdName_;
    RegistryTree registry_;
    RecordedAtaPlugins plugins_;
    AtaDiskNodes nodes_;
};

}  // namespace kelvane::platform::sim
