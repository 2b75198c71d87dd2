#pragma once
// The two NVMe admin commands the health reading needs — Identify and Get Log Page — sent to a
// controller. The libnvme implementation talks to /dev/nvmeN; tests script the answers.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/io_return.h"

namespace kelvane::platform::linux_ {

class NvmeAdmin {
  public:
    virtual ~NvmeAdmin() = default;
    // Both return 0 on success, the NVMe status field (> 0) when the controller refused, or
    // -errno when the request failed on the way.
    // Identify Controller for namespace 0, Identify Namespace otherwise; `data` holds 4096 bytes.
    virtual int identify(std::uint32_t namespaceId, std::span<std::uint8_t> data,
                         std::chrono::milliseconds timeout) = 0;
    // The controller-wide log page `logId`, `data.size()` bytes of it.
    virtual int getLogPage(std::uint8_t logId, std::span<std::uint8_t> data,
                           std::chrono::milliseconds timeout) = 0;
};

// Opens the controller's character device read-only; on failure `status` tells why.
std::unique_ptr<NvmeAdmin> openLibnvmeAdmin(const std::string& controllerPath, IOReturn& status);

// The status code for what NvmeAdmin returned.
IOReturn nvmeCommandStatus(int result);

}  // namespace kelvane::platform::linux_
