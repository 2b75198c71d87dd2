#pragma once
// Sending one SCSI command to a device and getting its outcome back. The SG_IO implementation
// talks to the kernel; tests script the outcomes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/io_return.h"
#include "platform/linux/ata_pass_through.h"

namespace kelvane::platform::linux_ {

class ScsiTransport {
  public:
    virtual ~ScsiTransport() = default;
    // Sends `cdb`; a non-empty `dataIn` receives the data the device sends (no command here sends
    // data to a device). Never blocks longer than about `timeout` plus the kernel's recovery.
    virtual ScsiOutcome execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                                std::chrono::milliseconds timeout) = 0;
};

// Opens the block device at `path` read-only for SG_IO; on failure `status` tells why
// (kIOReturnNotPrivileged without the rights, kIOReturnNoDevice when it is gone).
std::unique_ptr<ScsiTransport> openSgIoTransport(const std::string& path, IOReturn& status);

}  // namespace kelvane::platform::linux_
