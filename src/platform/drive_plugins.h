#pragma once
// The drives' own SMART access, as narrow as the user-client plug-ins it stands for: raw
// buffers in and out, 32-bit status codes back. The simulated computer serves recorded sectors;
// Linux sends ATA PASS-THROUGH and NVMe admin commands. Nothing here ever writes to the medium.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/io_return.h"
#include "platform/registry.h"
#include "protocol/sector.h"

namespace kelvane::platform {

using protocol::Sector;
using NvmeIdentifyBuffer = std::array<std::uint8_t, 4096>;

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
};

// Opens the interfaces on a registry entry (the SMART-capable node).
class DrivePlugins {
  public:
    virtual ~DrivePlugins() = default;
    virtual IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) = 0;
    virtual IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) = 0;
};

}  // namespace kelvane::platform
