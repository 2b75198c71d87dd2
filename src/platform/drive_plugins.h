#pragma once
// The drives' own SMART access, as narrow as the user-client plug-ins it stands for: raw
// buffers in and out, 32-bit status codes back. The simulated computer serves recorded sectors;
// Linux sends ATA PASS-THROUGH and NVMe admin commands. Nothing here ever writes to the medium:
// the only commands that change anything start or stop a drive's own self-test.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/io_return.h"
#include "platform/registry.h"
#include "protocol/sector.h"

namespace kelvane::platform {

using protocol::Sector;
using NvmeIdentifyBuffer = std::array<std::uint8_t, 4096>;

// What SMART EXECUTE OFF-LINE IMMEDIATE is told (its LBA-low subcommand), always in off-line
// mode: the drive runs the test in the background and stays usable. Abort stops a test that
// runs; a drive without one accepts it and does nothing.
enum class AtaSelfTest : std::uint8_t { Short = 0x01, Extended = 0x02, Conveyance = 0x03, Abort = 0x7F };

// What the NVMe Device Self-test command is told (its self-test code, CDW10 bits 3:0).
enum class NvmeSelfTest : std::uint8_t { Short = 0x1, Extended = 0x2, Abort = 0xF };

// One open ATA SMART connection to one drive.
//
// Its three implementations work at different levels, and each keeps its own: the simulated
// drive answers every operation from its recording, and its fixtures and tests script failures,
// journal lines and self-tests by operation name; Linux turns each operation into one ATA
// command sent through the small transport seam below it (ScsiTransport), where the command
// building is done once; the helper's forwarding connection serves the raw answers of one read
// fetched over the bus. A shared layer that built ATA commands for all of them would make the
// simulated drive and the forwarding connection decode those commands back into the operations
// they answer: a translation more, not a repetition less. What they do share (the sector
// checksum, the byte readers, IDENTIFY) lives in protocol/.
class AtaSmartInterface {
  public:
    virtual ~AtaSmartInterface() = default;
    virtual std::uint16_t version() const = 0;
    virtual std::uint16_t revision() const = 0;

    virtual IOReturn SMARTEnableDisableOperations(bool enable) = 0;
    virtual IOReturn SMARTEnableDisableAutosave(bool enable) = 0;
    // exceededCondition: non-zero when the drive reports a threshold exceeded.
    virtual IOReturn SMARTReturnStatus(std::uint8_t& exceededCondition) = 0;
    virtual IOReturn SMARTExecuteOffLineImmediate(bool extendedTest) = 0;
    // Starts or stops a self-test. A connection that can only start the short and extended
    // tests (one that forwards them to the helper) keeps this default, which says
    // kIOReturnUnsupported for the others.
    virtual IOReturn SMARTExecuteSelfTest(AtaSelfTest test) {
        if (test == AtaSelfTest::Short || test == AtaSelfTest::Extended)
            return SMARTExecuteOffLineImmediate(test == AtaSelfTest::Extended);
        return kIOReturnUnsupported;
    }
    virtual IOReturn SMARTReadData(Sector& data) = 0;
    virtual IOReturn SMARTValidateReadData(const Sector& data) = 0;
    virtual IOReturn SMARTReadDataThresholds(Sector& data) = 0;
    virtual IOReturn SMARTReadLogAtAddress(std::uint32_t address, std::uint8_t* buffer,
                                           std::uint32_t size) = 0;
    virtual IOReturn GetATAIdentifyData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* outSize) = 0;
    // CHECK POWER MODE: the count register the drive answers with (protocol::ata::powerStateOf).
    // A connection that cannot ask without reading the drive (one that fetches everything at
    // once) says kIOReturnUnsupported, and the drive is read as if it were awake.
    virtual IOReturn CheckPowerMode(std::uint8_t& powerMode) {
        (void)powerMode;
        return kIOReturnUnsupported;
    }
};

// One open NVMe SMART connection to one controller.
class NvmeSmartInterface {
  public:
    virtual ~NvmeSmartInterface() = default;
    virtual std::uint16_t version() const = 0;
    virtual std::uint16_t revision() const = 0;

    virtual IOReturn SMARTReadData(Sector& health) = 0;  // log page 02h
    virtual IOReturn GetIdentifyData(NvmeIdentifyBuffer& identify,
                                     std::uint32_t namespaceId) = 0;  // 0: controller
    // numDWords double words of log page logPageId into buffer (which holds at least numDWords * 4 bytes).
    virtual IOReturn GetLogPage(std::uint8_t* buffer, std::uint32_t logPageId, std::uint32_t numDWords) = 0;
    // Starts or aborts the controller's Device Self-test, on every namespace. Its progress and
    // results are in the Device Self-test log (06h). A connection that only reads says
    // kIOReturnUnsupported.
    virtual IOReturn DeviceSelfTest(NvmeSelfTest test) {
        (void)test;
        return kIOReturnUnsupported;
    }
};

// Opens the interfaces on a registry entry (the SMART-capable node).
class DrivePlugins {
  public:
    virtual ~DrivePlugins() = default;
    virtual IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) = 0;
    virtual IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) = 0;
};

}  // namespace kelvane::platform
