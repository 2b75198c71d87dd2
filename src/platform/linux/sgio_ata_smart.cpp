/*
 * Turns each AtaSmartInterface call into one ATA command, wraps it in ATA PASS-THROUGH(16) and
 * sends it through a ScsiTransport. Every command goes through issue, which checks it against
 * allowed, retries once after a unit attention, pulls the returned registers out of the sense data
 * when the caller wants them, and maps the outcome to an IOReturn. The reading calls share
 * smartDataIn for buffer sizing. Enabling SMART reads IDENTIFY first, so that a later disable
 * knows whether to leave SMART on.
 */
#include "platform/linux/sgio_ata_smart.h"

#include <algorithm>
#include <cstring>

#include "protocol/ata_identify.h"

namespace kelvane::platform::linux_ {

using namespace protocol::ata;

SgioAtaSmart::SgioAtaSmart(std::unique_ptr<ScsiTransport> transport, std::chrono::milliseconds timeout)
    : transport_(std::move(transport)), timeout_(timeout) {}

// A command passes only if its opcode, the SMART signature in lbaMid/lbaHigh, the subcommand and
// the data protocol all match; for example, SMART READ DATA sent as NonData is refused because it
// must be PioDataIn.
bool SgioAtaSmart::allowed(const AtaCommand& c) {
    if (c.command == kIdentifyDevice) return c.protocol == AtaProtocol::PioDataIn;
    if (c.command == kCheckPowerMode) return c.protocol == AtaProtocol::NonData;
    if (c.command != kSmart || c.lbaMid != kSmartLbaMid || c.lbaHigh != kSmartLbaHigh) return false;
    switch (c.features) {
        case kReadData:
        case kReadThresholds:
        case kReadLog:
            return c.protocol == AtaProtocol::PioDataIn;
        case kEnableOperations:
        case kDisableOperations:
        case kReturnStatus:
            return c.protocol == AtaProtocol::NonData;
        case kExecuteOffLineImmediate:
            // Off-line mode only: the captive modes hold the drive until the test ends.
            return c.protocol == AtaProtocol::NonData &&
                   (c.lbaLow == kShortSelfTestOffLine || c.lbaLow == kExtendedSelfTestOffLine ||
                    c.lbaLow == kConveyanceSelfTestOffLine || c.lbaLow == kAbortSelfTest);
        default:
            return false;
    }
}

IOReturn SgioAtaSmart::issue(const AtaCommand& command, std::span<std::uint8_t> dataIn,
                             std::optional<AtaRegisters>* registers) {
    // The whitelist is checked before the transport, so a refused command reports
    // kIOReturnNotPermitted even when there is no device.
    if (!allowed(command)) return kIOReturnNotPermitted;
    if (!transport_) return kIOReturnNoDevice;
    auto cdb = ataPassThrough16(command);
    ScsiOutcome outcome;
    // A unit attention (after a reset or a media change) is reported once; the retry is the answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        outcome = transport_->execute(cdb, dataIn, timeout_);
        if (!isUnitAttention(outcome)) break;
    }
    // Registers come only from decodable sense data; when none decode, the caller's optional stays
    // empty.
    if (registers) {
        auto sense = decodeSense(outcome.sense.data(), outcome.sense.size());
        if (sense) *registers = sense->ata;
    }
    auto status = ataCommandStatus(outcome, dataIn.size());
    if (status == kIOReturnNotPrivileged && onNotPrivileged_) onNotPrivileged_();
    return status;
}

IOReturn SgioAtaSmart::smartDataIn(std::uint8_t feature, std::uint8_t lbaLow, std::uint8_t sectors,
                                   std::uint8_t* buffer) {
    auto c = smartCommand(feature, AtaProtocol::PioDataIn);
    c.lbaLow = lbaLow;
    c.count = sectors;
    // The length is computed in size_t: 255 sectors give 130560 bytes, and the caller's buffer
    // must hold that many.
    return issue(c, std::span<std::uint8_t>(buffer, std::size_t{sectors} * 512), nullptr);
}

IOReturn SgioAtaSmart::SMARTEnableDisableOperations(bool enable) {
    if (enable) {
        // Only the first enable records the drive's state; if IDENTIFY fails, nothing is recorded
        // and a later disable is skipped.
        if (!enabledBefore_) {
            Sector identify{};
            std::uint32_t size = 0;
            if (GetATAIdentifyData(identify.data(), identify.size(), &size) == kIOReturnSuccess) {
                enabledBefore_ = protocol::decodeAtaIdentity(identify).smartEnabled;
            }
        }
        return issue(smartCommand(kEnableOperations, AtaProtocol::NonData), {}, nullptr);
    }
    // Turning SMART off on a drive that had it on would stop its failure prediction for every
    // other program too: only switch it off again when this connection switched it on.
    if (enabledBefore_.value_or(true)) return kIOReturnSuccess;
    return issue(smartCommand(kDisableOperations, AtaProtocol::NonData), {}, nullptr);
}

IOReturn SgioAtaSmart::SMARTEnableDisableAutosave(bool) {
    // Attribute autosave changes a drive setting and nothing here needs it.
    return kIOReturnUnsupported;
}

IOReturn SgioAtaSmart::SMARTReturnStatus(std::uint8_t& exceededCondition) {
    auto c = smartCommand(kReturnStatus, AtaProtocol::NonData);
    // checkCondition asks for the registers back, because the verdict is carried in
    // lbaMid/lbaHigh, not in data.
    c.checkCondition = true;
    std::optional<AtaRegisters> registers;
    auto status = issue(c, {}, &registers);
    if (status != kIOReturnSuccess) return status;
    // A translation that returns no registers leaves the answer unknown.
    if (!registers) return kIOReturnUnsupported;
    // The normal SMART signature means no threshold is exceeded, and the exceeded signature means
    // one is; any other pair is treated as an I/O error.
    if (registers->lbaMid == kSmartLbaMid && registers->lbaHigh == kSmartLbaHigh) {
        exceededCondition = 0;
        return kIOReturnSuccess;
    }
    if (registers->lbaMid == kExceededLbaMid && registers->lbaHigh == kExceededLbaHigh) {
        exceededCondition = 1;
        return kIOReturnSuccess;
    }
    return kIOReturnIOError;
}

IOReturn SgioAtaSmart::CheckPowerMode(std::uint8_t& powerMode) {
    AtaCommand c;
    c.command = kCheckPowerMode;
    c.protocol = AtaProtocol::NonData;
    c.checkCondition = true;  // the answer is in the registers
    std::optional<AtaRegisters> registers;
    auto status = issue(c, {}, &registers);
    if (status != kIOReturnSuccess) return status;
    if (!registers) return kIOReturnUnsupported;
    powerMode = registers->count;
    return kIOReturnSuccess;
}

IOReturn SgioAtaSmart::SMARTExecuteOffLineImmediate(bool extendedTest) {
    return SMARTExecuteSelfTest(extendedTest ? AtaSelfTest::Extended : AtaSelfTest::Short);
}

IOReturn SgioAtaSmart::SMARTExecuteSelfTest(AtaSelfTest test) {
    auto c = smartCommand(kExecuteOffLineImmediate, AtaProtocol::NonData);
    // The test's value goes into lbaLow, where allowed accepts only the off-line self-tests and
    // the abort.
    c.lbaLow = static_cast<std::uint8_t>(test);
    return issue(c, {}, nullptr);
}

IOReturn SgioAtaSmart::SMARTReadData(Sector& data) {
    return smartDataIn(kReadData, 0, 1, data.data());
}

IOReturn SgioAtaSmart::SMARTValidateReadData(const Sector& data) {
    // Checks the sector's checksum locally; no command is sent.
    return protocol::sectorChecksumOk(data) ? kIOReturnSuccess : kIOReturnError;
}

IOReturn SgioAtaSmart::SMARTReadDataThresholds(Sector& data) {
    return smartDataIn(kReadThresholds, 0, 1, data.data());
}

IOReturn SgioAtaSmart::SMARTReadLogAtAddress(std::uint32_t address, std::uint8_t* buffer,
                                             std::uint32_t size) {
    // The address must fit lbaLow and the sector count must fit the one-byte count field: 1024
    // bytes become 2 sectors, while 700 bytes or 131072 bytes (256 sectors) are refused.
    if (!buffer || address > 0xFF || size == 0 || size % 512 != 0 || size / 512 > 255)
        return kIOReturnBadArgument;
    return smartDataIn(kReadLog, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(size / 512),
                       buffer);
}

IOReturn SgioAtaSmart::GetATAIdentifyData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* outSize) {
    if (!buffer || size == 0) return kIOReturnBadArgument;
    Sector sector{};
    AtaCommand c;
    c.command = kIdentifyDevice;
    c.count = 1;
    c.protocol = AtaProtocol::PioDataIn;
    auto status = issue(c, sector, nullptr);
    if (status != kIOReturnSuccess) return status;
    // A bridge that passes nothing through but answers GOOD leaves the buffer as it was.
    if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; }))
        return kIOReturnUnsupported;
    // A larger caller buffer gets only the sector's bytes, with outSize saying how many; a smaller
    // one gets its first size bytes.
    auto copied = std::min<std::uint32_t>(size, sector.size());
    std::memcpy(buffer, sector.data(), copied);
    if (outSize) *outSize = copied;
    return kIOReturnSuccess;
}

}  // namespace kelvane::platform::linux_
