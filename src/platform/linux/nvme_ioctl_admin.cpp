#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/ata_pass_through.h"
#include "platform/linux/nvme_admin.h"

namespace kelvane::platform::linux_ {

namespace {

// The kernel's admin pass-through: one ioctl per command, answered with 0, the controller's
// status field, or -1 and errno — the whole of what a health read needs, with no library to load.
class NvmeIoctlAdmin : public NvmeAdmin {
  public:
    explicit NvmeIoctlAdmin(int fd) : fd_(fd) {}
    ~NvmeIoctlAdmin() override { ::close(fd_); }
    NvmeIoctlAdmin(const NvmeIoctlAdmin&) = delete;
    NvmeIoctlAdmin& operator=(const NvmeIoctlAdmin&) = delete;

    int identify(std::uint32_t namespaceId, std::span<std::uint8_t> data,
                 std::chrono::milliseconds timeout) override {
        if (data.size() < kNvmeIdentifySize) return -EINVAL;
        auto command = nvmeIdentifyCommand(namespaceId, data.first(kNvmeIdentifySize), timeout);
        return submit(command);
    }

    int getLogPage(std::uint8_t logId, std::span<std::uint8_t> data,
                   std::chrono::milliseconds timeout) override {
        if (data.empty() || data.size() % 4 != 0) return -EINVAL;
        auto command = nvmeGetLogPageCommand(logId, data, timeout);
        return submit(command);
    }

    int deviceSelfTest(std::uint8_t code, std::chrono::milliseconds timeout) override {
        auto command = nvmeDeviceSelfTestCommand(code, timeout);
        if (!command) return -EINVAL;
        return submit(*command);
    }

  private:
    int submit(NvmeAdminCommand& command) {
        nvme_admin_cmd raw{};
        raw.opcode = command.opcode;
        raw.nsid = command.nsid;
        raw.addr = command.data.empty() ? 0 : reinterpret_cast<std::uintptr_t>(command.data.data());
        raw.data_len = static_cast<__u32>(command.data.size());
        raw.cdw10 = command.cdw10;
        raw.cdw11 = command.cdw11;
        raw.timeout_ms = command.timeoutMs;
        int rc = ::ioctl(fd_, NVME_IOCTL_ADMIN_CMD, &raw);
        return rc < 0 ? -errno : rc;
    }

    int fd_;
};

std::uint32_t timeoutMs(std::chrono::milliseconds timeout) {
    return static_cast<std::uint32_t>(timeout.count());
}

}  // namespace

NvmeAdminCommand nvmeIdentifyCommand(std::uint32_t namespaceId, std::span<std::uint8_t> data,
                                     std::chrono::milliseconds timeout) {
    // CNS 01h identifies the controller (namespace field unused, zero), 00h a namespace; the
    // command set is NVM (CSI 0), so CDW11 stays zero.
    constexpr std::uint32_t kIdentifyNamespace = 0x00, kIdentifyController = 0x01;
    NvmeAdminCommand command;
    command.opcode = 0x06;
    command.nsid = namespaceId;
    command.cdw10 = namespaceId == 0 ? kIdentifyController : kIdentifyNamespace;
    command.data = data;
    command.timeoutMs = timeoutMs(timeout);
    return command;
}

NvmeAdminCommand nvmeGetLogPageCommand(std::uint8_t logId, std::span<std::uint8_t> data,
                                       std::chrono::milliseconds timeout) {
    // The length counts dwords less one, split into a lower half (CDW10 bits 31:16) and an upper
    // half (CDW11 bits 15:0). Log-specific field zero: never "create" anything (telemetry) or
    // "establish" a context. Retain Asynchronous Event (bit 15): reading the log must not
    // acknowledge events the kernel or another tool still waits for. The page is the
    // controller's as a whole (namespace FFFFFFFFh), from offset 0.
    constexpr std::uint32_t kRetainAsynchronousEvent = 1u << 15;
    const auto dwordsLessOne = static_cast<std::uint32_t>(data.size() / 4 - 1);
    NvmeAdminCommand command;
    command.opcode = 0x02;
    command.nsid = 0xFFFFFFFF;
    command.cdw10 = logId | kRetainAsynchronousEvent | ((dwordsLessOne & 0xFFFF) << 16);
    command.cdw11 = dwordsLessOne >> 16;
    command.data = data;
    command.timeoutMs = timeoutMs(timeout);
    return command;
}

std::optional<NvmeAdminCommand> nvmeDeviceSelfTestCommand(std::uint8_t code,
                                                          std::chrono::milliseconds timeout) {
    // The test runs on the controller and every namespace it has (FFFFFFFFh); no data moves.
    constexpr std::uint8_t kShort = 0x1, kExtended = 0x2, kAbort = 0xF;
    if (code != kShort && code != kExtended && code != kAbort) return std::nullopt;
    NvmeAdminCommand command;
    command.opcode = 0x14;
    command.nsid = 0xFFFFFFFF;
    command.cdw10 = code;
    command.timeoutMs = timeoutMs(timeout);
    return command;
}

std::unique_ptr<NvmeAdmin> openNvmeAdmin(const std::string& controllerPath, IOReturn& status) {
    int fd = ::open(controllerPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        status = statusForErrno(errno);
        return nullptr;
    }
    status = kIOReturnSuccess;
    return std::make_unique<NvmeIoctlAdmin>(fd);
}

IOReturn nvmeCommandStatus(int result) {
    if (result == 0) return kIOReturnSuccess;
    if (result < 0) return statusForErrno(-result);
    // Status code type 0 (generic): 0x01 invalid opcode, 0x02 invalid field; type 1 (command
    // specific): 0x09 invalid log page. The controller does not offer what was asked.
    int code = result & 0xFF;
    int type = (result >> 8) & 0x7;
    if ((type == 0 && (code == 0x01 || code == 0x02)) || (type == 1 && code == 0x09))
        return kIOReturnUnsupported;
    return kIOReturnDeviceError;
}

}  // namespace kelvane::platform::linux_
