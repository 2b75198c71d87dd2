/*
 * Builds ATA PASS-THROUGH(16) command blocks and interprets what comes back. decodeSense extracts
 * the sense key, ASC/ASCQ and any returned ATA registers from fixed- or descriptor-format sense
 * bytes. ataCommandStatus folds the request's errno, the adapter and midlayer codes, the SCSI
 * status and that sense into one IOReturn. isUnitAttention uses the same decoding to flag an
 * outcome worth one retry.
 */
#include "platform/linux/ata_pass_through.h"

#include <cerrno>

namespace kelvane::platform::linux_ {

namespace {

constexpr std::uint8_t kAtaPassThrough16 = 0x85;

// Sense keys.
constexpr std::uint8_t kNoSense = 0x0, kRecoveredError = 0x1, kNotReady = 0x2, kMediumError = 0x3,
                       kHardwareError = 0x4, kIllegalRequest = 0x5, kUnitAttention = 0x6,
                       kAbortedCommand = 0xB;
// SCSI status bytes.
constexpr std::uint8_t kGood = 0x00, kCheckCondition = 0x02, kBusy = 0x08, kTaskSetFull = 0x28;
// Adapter and midlayer codes (scsi.h).
constexpr std::uint8_t kDidNoConnect = 0x01, kDidTimeOut = 0x03, kDidBadTarget = 0x04;
constexpr std::uint8_t kDriverTimeout = 0x06, kDriverStatusMask = 0x0F;
constexpr std::uint8_t kAtaStatusErr = 0x01;

}  // namespace

std::array<std::uint8_t, 16> ataPassThrough16(const AtaCommand& c) {
    std::array<std::uint8_t, 16> cdb{};
    cdb[0] = kAtaPassThrough16;
    // Bit 0 of byte 1 (EXTEND) stays clear, so only the 28-bit registers in the even bytes are
    // filled and the odd high-order bytes remain zero.
    cdb[1] =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(c.protocol) << 1);  // 28-bit command: EXTEND 0
    // Commands of any other protocol leave byte 2 without a transfer direction or length.
    if (c.protocol == AtaProtocol::PioDataIn) {
        // T_DIR from the device, BYTE_BLOCK: count in blocks, T_LENGTH: the count is in the COUNT field.
        cdb[2] = 0x08 | 0x04 | 0x02;
    }
    // CK_COND asks for the ATA registers in the sense data even on success. decodeSense reads them
    // back and ataCommandStatus checks their ERR bit.
    if (c.checkCondition) cdb[2] |= 0x20;
    cdb[4] = c.features;
    cdb[6] = c.count;
    cdb[8] = c.lbaLow;
    cdb[10] = c.lbaMid;
    cdb[12] = c.lbaHigh;
    cdb[13] = c.device;
    cdb[14] = c.command;
    return cdb;
}

std::optional<SenseData> decodeSense(const std::uint8_t* data, std::size_t length) {
    if (!data || length < 2) return std::nullopt;
    SenseData sense;
    std::uint8_t response = data[0] & 0x7F;
    if (response == 0x72 || response == 0x73) {
        if (length < 4) return std::nullopt;
        sense.key = data[1] & 0x0F;
        sense.asc = data[2];
        sense.ascq = data[3];
        // Descriptors run from byte 8 for ADDITIONAL SENSE LENGTH (byte 7) bytes, clamped to the
        // data present. For example, length 30 with data[7] = 14 gives end 22.
        std::size_t end = length < 8 ? length : std::min<std::size_t>(length, 8 + data[7]);
        for (std::size_t at = 8; at + 2 <= end;) {
            std::uint8_t code = data[at];
            // A descriptor longer than what remains pushes `at` past `end`, which ends the loop.
            std::size_t size = 2 + data[at + 1];
            // The ATA Status Return descriptor: 0x09, 12 bytes of ATA registers.
            if (code == 0x09 && size >= 14 && at + 14 <= end) {
                const std::uint8_t* d = data + at;
                // Register bytes sit at odd offsets 3–11; the even ones between them hold
                // high-order bytes, which are not read.
                AtaRegisters r;
                r.error = d[3];
                r.count = d[5];
                r.lbaLow = d[7];
                r.lbaMid = d[9];
                r.lbaHigh = d[11];
                r.device = d[12];
                r.status = d[13];
                sense.ata = r;
            }
            at += size;
        }
        return sense;
    }
    if (response == 0x70 || response == 0x71) {
        if (length < 3) return std::nullopt;
        sense.key = data[2] & 0x0F;
        if (length >= 14) {
            sense.asc = data[12];
            sense.ascq = data[13];
        }
        // ATA PASS-THROUGH information in the fixed format: INFORMATION holds ERROR, STATUS,
        // DEVICE and COUNT; COMMAND-SPECIFIC INFORMATION the LBA bytes (low, mid, high).
        if (length >= 12 && sense.asc == 0x00 && sense.ascq == 0x1D) {
            AtaRegisters r;
            r.error = data[3];
            r.status = data[4];
            r.device = data[5];
            r.count = data[6];
            r.lbaLow = data[9];
            r.lbaMid = data[10];
            r.lbaHigh = data[11];
            sense.ata = r;
        }
        return sense;
    }
    return std::nullopt;
}

// Any errno not listed here reads as a general I/O error.
IOReturn statusForErrno(int error) {
    switch (error) {
        case 0:
            return kIOReturnSuccess;
        case EACCES:
        case EPERM:
            return kIOReturnNotPrivileged;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return kIOReturnNoDevice;
        case ENOTTY:
        case EINVAL:
        case EOPNOTSUPP:
            return kIOReturnUnsupported;
        case ETIMEDOUT:
            return kIOReturnTimeout;
        case ENOMEM:
            return kIOReturnNoMemory;
        case EBUSY:
        case EAGAIN:
            return kIOReturnNotResponding;
        default:
            return kIOReturnIOError;
    }
}

bool isUnitAttention(const ScsiOutcome& outcome) {
    auto sense = decodeSense(outcome.sense.data(), outcome.sense.size());
    // Only a command that reached the device, ended in CHECK CONDITION and carries decodable sense
    // with key 6 counts.
    return outcome.error == 0 && outcome.status == kCheckCondition && sense && sense->key == kUnitAttention;
}

IOReturn ataCommandStatus(const ScsiOutcome& outcome, std::size_t transferLength) {
    // The request's errno is checked first, then the adapter and midlayer codes. The SCSI status
    // and sense decide only when all of these are clear.
    if (outcome.error != 0) return statusForErrno(outcome.error);
    // Only the low four bits of the driver status are compared, so other bits set alongside the
    // timeout code do not hide it.
    if (outcome.hostStatus == kDidTimeOut || (outcome.driverStatus & kDriverStatusMask) == kDriverTimeout) {
        return kIOReturnTimeout;
    }
    if (outcome.hostStatus == kDidNoConnect || outcome.hostStatus == kDidBadTarget) return kIOReturnNoDevice;
    if (outcome.hostStatus != 0) return kIOReturnIOError;

    auto sense = decodeSense(outcome.sense.data(), outcome.sense.size());
    // The drive's ERR bit in returned registers makes a device error even under GOOD status or
    // informational sense.
    auto driveError = [&] { return sense && sense->ata && (sense->ata->status & kAtaStatusErr); };
    switch (outcome.status) {
        case kGood:
            if (driveError()) return kIOReturnDeviceError;
            // A translation that ignores the command may answer GOOD and send nothing.
            if (transferLength > 0 && outcome.residual >= transferLength) return kIOReturnUnsupported;
            return kIOReturnSuccess;
        case kCheckCondition:
            // CHECK CONDITION without readable sense gives no reason, so it maps to a general I/O
            // error.
            if (!sense) return kIOReturnIOError;
            switch (sense->key) {
                case kNoSense:
                case kRecoveredError:  // 00/1D: ATA PASS-THROUGH information available
                    return driveError() ? kIOReturnDeviceError : kIOReturnSuccess;
                case kIllegalRequest:  // the translation does not know the command, or a field of it
                    return kIOReturnUnsupported;
                case kAbortedCommand:  // the drive aborted it (ATA ABRT)
                case kMediumError:
                case kHardwareError:
                    return kIOReturnDeviceError;
                case kNotReady:
                    return kIOReturnNotResponding;
                default:
                    return kIOReturnIOError;
            }
        // A busy or full device is reported as not responding, as EBUSY is.
        case kBusy:
        case kTaskSetFull:
            return kIOReturnNotResponding;
        default:
            return kIOReturnIOError;
    }
}

}  // namespace kelvane::platform::linux_
