#pragma once
// ATA commands wrapped in the SCSI ATA PASS-THROUGH(16) command (SAT), and the sense data that
// carries the drive's answer back. Pure functions over bytes, so every case can be tested
// without a drive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/io_return.h"
#include "protocol/ata_command.h"

namespace kelvane::platform::linux_ {

using protocol::AtaCommand;
using protocol::AtaProtocol;
using protocol::AtaRegisters;

// The 16-byte ATA PASS-THROUGH CDB; data-in commands transfer `count` 512-byte blocks.
std::array<std::uint8_t, 16> ataPassThrough16(const AtaCommand& command);

struct SenseData {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::optional<AtaRegisters> ata;  // from the ATA Status Return descriptor or the fixed-format fields
};

// Decodes fixed-format (0x70/0x71) and descriptor-format (0x72/0x73) sense data; nullopt for
// anything else or for data too short to hold a sense key.
std::optional<SenseData> decodeSense(const std::uint8_t* data, std::size_t length);

// What one SCSI command came back with.
struct ScsiOutcome {
    int error = 0;                  // errno of the request itself; 0 when the command reached the device
    std::uint8_t status = 0;        // SCSI status byte
    std::uint8_t hostStatus = 0;    // DID_* of the adapter
    std::uint8_t driverStatus = 0;  // DRIVER_* of the midlayer
    std::vector<std::uint8_t> sense;
    std::uint32_t residual = 0;  // bytes of the data transfer that did not happen
};

// The status of an ATA command from its outcome: 0 success, otherwise the interface's 32-bit code
// (kIOReturnNotPrivileged, kIOReturnUnsupported for a translation that refuses the command,
// kIOReturnDeviceError for a command the drive aborted, kIOReturnTimeout, …).
IOReturn ataCommandStatus(const ScsiOutcome& outcome, std::size_t transferLength);

// The status for an errno of opening or talking to a device.
IOReturn statusForErrno(int error);

// True when the outcome says the device reported a unit attention (worth one retry).
bool isUnitAttention(const ScsiOutcome& outcome);

}  // namespace kelvane::platform::linux_
