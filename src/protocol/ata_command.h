#pragma once
// The ATA commands the SMART feature set is made of, as register values, and the registers a
// command leaves behind. Transports (SG_IO's ATA PASS-THROUGH, a recorded drive) carry these;
// the SMART operations are built once from them.

#include <cstdint>

namespace kelvane::protocol {

enum class AtaProtocol : std::uint8_t { NonData = 3, PioDataIn = 4 };

struct AtaCommand {
    std::uint8_t command = 0;
    std::uint8_t features = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    AtaProtocol protocol = AtaProtocol::NonData;
    // Ask for the ATA registers back even on success (only non-data commands: some SCSI/ATA
    // translations report a data-in command with the bit set as aborted although the data came).
    bool checkCondition = false;
};

// The ATA registers a command left, as the SCSI/ATA translation returns them.
struct AtaRegisters {
    std::uint8_t error = 0;
    std::uint8_t status = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
};

namespace ata {

constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kSmart = 0xB0;
// Every SMART command carries this signature in LBA mid/high.
constexpr std::uint8_t kSmartLbaMid = 0x4F, kSmartLbaHigh = 0xC2;
// RETURN STATUS leaves the signature in place while the drive is fine, and its complement once
// a threshold is exceeded.
constexpr std::uint8_t kExceededLbaMid = 0xF4, kExceededLbaHigh = 0x2C;

// SMART features (the command's feature register).
constexpr std::uint8_t kReadData = 0xD0, kReadThresholds = 0xD1, kExecuteOffLineImmediate = 0xD4,
                       kReadLog = 0xD5, kEnableOperations = 0xD8, kDisableOperations = 0xD9,
                       kReturnStatus = 0xDA;
// EXECUTE OFF-LINE IMMEDIATE subcommands (LBA low) that run a self-test in the background, and
// the one that stops it.
constexpr std::uint8_t kShortSelfTestOffLine = 0x01, kExtendedSelfTestOffLine = 0x02,
                       kConveyanceSelfTestOffLine = 0x03, kAbortSelfTest = 0x7F;

// CHECK POWER MODE (non-data): the drive answers with its power mode in the count register
// without leaving it, so a disk spun down stays spun down.
constexpr std::uint8_t kCheckPowerMode = 0xE5;

// The power state a CHECK POWER MODE count register names.
enum class PowerState { Standby, Idle, Active, Unknown };
constexpr PowerState powerStateOf(std::uint8_t count) {
    switch (count) {
        case 0x00:  // standby
        case 0x01:  // standby_y
        case 0x40:  // NV cache power mode, spindle spun down
            return PowerState::Standby;
        case 0x80:  // idle
        case 0x81:  // idle_a
        case 0x82:  // idle_b
        case 0x83:  // idle_c
            return PowerState::Idle;
        case 0x41:  // NV cache power mode, spindle spun up
        case 0xFF:  // active or idle
            return PowerState::Active;
        default:
            return PowerState::Unknown;
    }
}
constexpr const char* powerStateName(PowerState state) {
    switch (state) {
        case PowerState::Standby:
            return "standby";
        case PowerState::Idle:
            return "idle";
        case PowerState::Active:
            return "active";
        default:
            return "unknown";
    }
}

// A SMART command with its feature and signature filled in.
constexpr AtaCommand smartCommand(std::uint8_t feature, AtaProtocol protocol) {
    AtaCommand c;
    c.command = kSmart;
    c.features = feature;
    c.lbaMid = kSmartLbaMid;
    c.lbaHigh = kSmartLbaHigh;
    c.protocol = protocol;
    return c;
}

}  // namespace ata

}  // namespace kelvane::protocol
