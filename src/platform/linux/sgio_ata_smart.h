#pragma once
// ATA SMART through SG_IO: every operation is one ATA command wrapped in ATA PASS-THROUGH(16),
// answered by libata for SATA drives and by the translating bridge for USB drives. Only the
// commands listed in the whitelist are ever sent; none of them writes to the medium.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/drive_plugins.h"
#include "platform/linux/scsi_transport.h"

namespace kelvane::platform::linux_ {

class SgioAtaSmart : public AtaSmartInterface {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    explicit SgioAtaSmart(std::unique_ptr<ScsiTransport> transport,
                          std::chrono::milliseconds timeout = kDefaultTimeout);

    std::uint16_t version() const override { return 1; }
    std::uint16_t revision() const override { return 0; }

    IOReturn SMARTEnableDisableOperations(bool enable) override;
    IOReturn SMARTEnableDisableAutosave(bool enable) override;
    IOReturn SMARTReturnStatus(std::uint8_t& exceededCondition) override;
    IOReturn SMARTExecuteOffLineImmediate(bool extendedTest) override;
    IOReturn SMARTExecuteSelfTest(AtaSelfTest test) override;
    IOReturn SMARTReadData(Sector& data) override;
    IOReturn SMARTValidateReadData(const Sector& data) override;
    IOReturn SMARTReadDataThresholds(Sector& data) override;
    IOReturn SMARTReadLogAtAddress(std::uint32_t address, std::uint8_t* buffer, std::uint32_t size) override;
    IOReturn GetATAIdentifyData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* outSize) override;
    IOReturn CheckPowerMode(std::uint8_t& powerMode) override;

    // Called whenever the kernel refuses a command for lack of rights.
    void onNotPrivileged(std::function<void()> callback) { onNotPrivileged_ = std::move(callback); }

    // True when the command may be sent: IDENTIFY DEVICE and the reading SMART subcommands,
    // ENABLE/DISABLE OPERATIONS, the short, extended and conveyance self-tests in off-line mode
    // and their abort.
    static bool allowed(const AtaCommand& command);

  private:
    IOReturn issue(const AtaCommand& command, std::span<std::uint8_t> dataIn,
                   std::optional<AtaRegisters>* registers);
    IOReturn smartDataIn(std::uint8_t feature, std::uint8_t lbaLow, std::uint8_t sectors,
                         std::uint8_t* buffer);

    std::unique_ptr<ScsiTransport> transport_;
    std::chrono::milliseconds timeout_;
    // SMART as the drive had it before this connection enabled it: left as found on disable.
    std::optional<bool> enabledBefore_;
    std::function<void()> onNotPrivileged_;
};

}  // namespace kelvane::platform::linux_
