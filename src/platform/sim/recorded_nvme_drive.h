#pragma once
// A recorded NVMe drive (DESIGN.md §6): the buffers of one controller, saved in a folder, served
// through the NvmeSmartInterface of the simulated computer and of `kelvane-probe nvme DIR`.
//
// The folder:
//   identify.bin    4096 bytes, the Identify Controller structure           (required)
//   health.bin      512 bytes, the SMART / Health Information log (02h)     (required)
//   log-03.bin      512 bytes, the Firmware Slot Information log            (optional)
//   log-01.bin      the Error Information log, 64 bytes per entry           (optional)
//   log-06.bin      564 bytes, the Device Self-test log                     (optional)
//   status.json     per-operation status codes, for failure tests           (optional)
//   selftest.json   {"minuteSeconds": S}: seconds of the clock a minute of a self-test takes
//                   (60; tests make it shorter)                              (optional)
//   interface.json  {"version": 1, "revision": 0}: the interface's numbers  (optional; 1.0)
//   registry.json   typed JSON (fromTypedJson): the controller's block storage device's
//                   registry properties ("NVMe SMART Capable", "Device Characteristics"…)
//                   for tools that build a registry around a bare folder     (optional)
//
// A log file that is absent reads as all zeros (an empty log). A log read asks for a number of
// double words; the recorded bytes fill the front of that range and zeros the rest, the way a
// controller answers for entries it never used. Failures come only from status.json, which maps
// operation names to 32-bit statuses (a number or a "0x…" string), in the vocabulary of the
// recorded ATA drive:
//   { "open": …, "QueryInterface": …, "GetIdentifyData": …, "SMARTReadData": …,
//     "GetLogPage": status | { "1": status, "3": status, … }, "DeviceSelfTest": … }
// "open" fails the creation of the plug-in, "QueryInterface" the query of its NVMe SMART
// interface; a query fails with a COM result (0x8000xxxx, for instance E_NOINTERFACE
// 0x80000004), which is how the NVMe reader tells the two apart in its log line, so each of
// the two refuses the other's code family. A failing operation leaves its buffer untouched.
//
// A controller whose Identify offers Device Self-test (OACS bit 4) runs the short (two minutes)
// and extended (its EDSTT minutes) tests on the simulated computer's clock: the self-test log
// reports the operation and its completion meanwhile, and a new result in front once the test
// ends or is aborted. Without a clock each read of the log counts as a second.
//
// Loading checks the whole folder and throws RecordedNvmeDriveError naming the file and what is
// wrong with it (missing, wrong size, bad JSON, unknown operation). Copies of a drive share its
// recording and its statuses; statuses set from code (tests) apply to connections opened
// before and after. Thread-safe.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"
#include "platform/drive_plugins.h"
#include "platform/registry_tree.h"

namespace kelvane::platform::sim {

class RecordedNvmeDriveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The recorded contents of one controller.
struct NvmeRecording {
    NvmeIdentifyBuffer identify{};
    Sector health{};
    std::vector<std::uint8_t> firmwareSlotLog;  // empty or 512 bytes
    std::vector<std::uint8_t> errorLog;         // a multiple of 64 bytes
    std::vector<std::uint8_t> selfTestLog;      // empty or 564 bytes
    std::uint16_t interfaceVersion = 1;
    std::uint16_t interfaceRevision = 0;
};

class RecordedNvmeDrive {
  public:
    // Throws RecordedNvmeDriveError.
    static RecordedNvmeDrive load(const std::filesystem::path& folder);

    explicit RecordedNvmeDrive(NvmeRecording recording,
                               std::optional<Dictionary> registryProperties = std::nullopt,
                               double minuteSeconds = 60);

    // Makes an operation (a status.json name) return status from now on; 0 lets it succeed
    // again. For "GetLogPage" the log identifier narrows it to one log (-1: every log). Throws
    // std::invalid_argument for an unknown operation, or an "open"/"QueryInterface" status of
    // the other one's code family.
    void failOperation(std::string_view operation, IOReturn status, int logPage = -1);
    // What the operation returns at the moment (for "GetLogPage", with that log identifier).
    IOReturn status(std::string_view operation, int logPage = -1) const;

    // The properties of registry.json, when the folder has one.
    const std::optional<Dictionary>& registryProperties() const { return registryProperties_; }
    const NvmeRecording& recording() const { return *recording_; }

    // What DrivePlugins::openNvmeSmart does for this drive: the "open" status, else the
    // "QueryInterface" status, else a new connection served from the recording.
    // `clock`: the computer's (seconds since it started), on which self-tests run.
    IOReturn open(std::unique_ptr<NvmeSmartInterface>& out,
                  const std::function<double()>& clock = nullptr) const;

    class Statuses;   // shared with the connections
    class SelfTests;  // shared with the connections

  private:
    std::shared_ptr<const NvmeRecording> recording_;
    std::shared_ptr<Statuses> statuses_;
    std::shared_ptr<SelfTests> selfTests_;
    std::optional<Dictionary> registryProperties_;
};

// DrivePlugins for registry entries that stand for recorded NVMe drives; every other entry,
// and every ATA open, answers kIOReturnUnsupported, as a service without that plug-in does.
class RecordedNvmePlugins : public DrivePlugins {
  public:
    void attach(RegistryObject device, RecordedNvmeDrive drive);
    IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) override;
    IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) override;

  private:
    mutable std::mutex mutex_;
    std::map<RegistryObject, RecordedNvmeDrive> drives_;
};

// The registry objects of one NVMe drive, top down, as the I/O Kit shapes them: the controller,
// its block storage device (where "NVMe SMART Capable" lives and the plug-in opens), the block
// storage driver, and the whole-disk media ("BSD Name", "Whole" true).
struct NvmeRegistryStack {
    RegistryObject controller = kNoObject;
    RegistryObject device = kNoObject;
    RegistryObject driver = kNoObject;
    RegistryObject media = kNoObject;
};

// Adds such a stack under `parent`, without notifications; `deviceProperties` go on the device.
NvmeRegistryStack addNvmeStack(RegistryTree& tree, RegistryObject parent, std::string_view bsdName,
                               Dictionary deviceProperties);

}  // namespace kelvane::platform::sim
