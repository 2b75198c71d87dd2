#pragma once
// tsNVMe: reads one NVMe drive's identify data, SMART / Health log, power states,
// firmware slots and error log through the NVMe SMART plug-in and returns them as the NVMe
// health dictionary, with the attribute table "vsaDict" in the ATA shape.
//
// Stateless: every call walks the registry afresh and opens and releases its own objects, so
// one instance may serve several threads at once. The platform services are injected and must
// outlive the instance.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/value.h"
#include "platform/drive_plugins.h"
#include "platform/io_return.h"
#include "platform/registry.h"

namespace kelvane::driveaccess {

// The status codes of the plug-in / interface / identify / health sequence, in the order of its
// log line; all 0 when nothing failed, else exactly one of them is set (the first step that
// failed stops the sequence).
struct NvmeSequenceCodes {
    platform::IOReturn plugin = 0;
    platform::IOReturn query = 0;
    platform::IOReturn identify = 0;
    platform::IOReturn data = 0;
    bool failed() const { return plugin || query || identify || data; }
    friend bool operator==(const NvmeSequenceCodes&, const NvmeSequenceCodes&) = default;
};

enum class NvmeReadOutcome {
    NotNvme,         // no whole disk of that name, a failed walk, or no "NVMe SMART Capable": empty
    SequenceFailed,  // plug-in, interface, identify or health read failed: registry keys only
    Complete,        // every table read (a failed error-log read leaves "errorLog" empty)
};

// One reading with what the dictionary alone does not tell: for tools and tests.
struct NvmeReading {
    NvmeReadOutcome outcome = NvmeReadOutcome::NotNvme;
    NvmeSequenceCodes codes;
    platform::IOReturn errorLogStatus = 0;  // of the error-log read; 0 when it succeeded or was not needed
    Dictionary values;                      // the NVMe health dictionary
};

// The event-log lines of a failed reading; their text is fixed, down to the blank that ends the
// first.
std::string sequenceFailureMessage(std::string_view bsdName, const NvmeSequenceCodes& codes);
std::string errorLogFailureMessage(std::string_view bsdName, platform::IOReturn status);

// How a failed DrivePlugins::openNvmeSmart status is split into the log line's "plugin" and
// "query" codes. The platform opens the plug-in and queries its interface in one call; the two
// steps speak different code families on the original platform: plug-in creation returns an
// I/O Kit status (0xE00002xx), the interface query a COM result with the null facility
// (0x8000xxxx, for instance E_NOINTERFACE 0x80000004). A status of the second family is
// therefore the query's; any other failure is the plug-in's. A "success" without an interface
// counts as a failed query with E_NOINTERFACE.
inline constexpr platform::IOReturn kE_NOINTERFACE = 0x80000004;
bool isInterfaceQueryStatus(platform::IOReturn status);

class tsNVMe {
  public:
    tsNVMe(platform::Registry& registry, platform::DrivePlugins& plugins);

    // readNVMe_bsd: the NVMe health dictionary of the whole disk with this BSD name; never
    // fails. Empty when the name matches no whole disk, the walk two levels up fails, or the
    // device has no "NVMe SMART Capable" property; only the device's registry keys when the
    // plug-in, interface, identify or health read fails (one event-log line then).
    Dictionary readNVMe_bsd(std::string_view bsdName) const;

    // The same reading, with its outcome and status codes.
    NvmeReading read(std::string_view bsdName) const;

  private:
    platform::Registry& registry_;
    platform::DrivePlugins& plugins_;
};

}  // namespace kelvane::driveaccess
