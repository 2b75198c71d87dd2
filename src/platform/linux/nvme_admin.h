#pragma once
// The NVMe admin commands Kelvane sends to a controller: the two the health reading needs —
// Identify and Get Log Page — and Device Self-test, which starts or aborts the controller's own
// test. No other command can be built here. The real implementation sends them through the
// kernel's admin pass-through ioctl on /dev/nvmeN; tests script the answers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
    // Device Self-test with self-test code `code` (1 short, 2 extended, Fh abort) on every
    // namespace.
    virtual int deviceSelfTest(std::uint8_t code, std::chrono::milliseconds timeout) = 0;
};

inline constexpr std::size_t kNvmeIdentifySize = 4096;

// One admin command as the controller receives it: opcode, namespace, command dwords 10 and 11
// (the others are zero for the commands here), the data buffer it fills and a timeout.
struct NvmeAdminCommand {
    std::uint8_t opcode = 0;
    std::uint32_t nsid = 0;
    std::uint32_t cdw10 = 0;
    std::uint32_t cdw11 = 0;
    std::span<std::uint8_t> data;
    std::uint32_t timeoutMs = 0;
};
// Identify Controller for namespace 0, Identify Namespace otherwise, into 4096 bytes.
NvmeAdminCommand nvmeIdentifyCommand(std::uint32_t namespaceId, std::span<std::uint8_t> data,
                                     std::chrono::milliseconds timeout);
// The controller-wide log page `logId`, as many bytes as `data` holds (a whole number of dwords).
NvmeAdminCommand nvmeGetLogPageCommand(std::uint8_t logId, std::span<std::uint8_t> data,
                                       std::chrono::milliseconds timeout);

// Device Self-test on every namespace; nullopt for a self-test code other than 1, 2 and Fh (the
// vendor-specific and reserved ones are never sent).
std::optional<NvmeAdminCommand> nvmeDeviceSelfTestCommand(std::uint8_t code,
                                                          std::chrono::milliseconds timeout);

// Opens the controller's character device read-only; on failure `status` tells why.
std::unique_ptr<NvmeAdmin> openNvmeAdmin(const std::string& controllerPath, IOReturn& status);

// The status code for what NvmeAdmin returned.
IOReturn nvmeCommandStatus(int result);

}  // namespace kelvane::platform::linux_
