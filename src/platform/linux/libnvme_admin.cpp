/*
 * Sends NVMe admin commands through libnvme on an opened controller device. openLibnvmeAdmin opens
 * the controller path read-only and hands the descriptor to LibnvmeAdmin, which owns it and closes
 * it. identify and getLogPage fill libnvme argument structures and return 0, a negative errno or a
 * positive NVMe status. nvmeCommandStatus maps that result to an IOReturn.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <nvme/ioctl.h>
#include <nvme/types.h>
}

#include "platform/linux/ata_pass_through.h"
#include "platform/linux/nvme_admin.h"

namespace kelvane::platform::linux_ {

namespace {

// Copying is deleted so that the descriptor is closed exactly once, by the destructor.
class LibnvmeAdmin : public NvmeAdmin {
  public:
    explicit LibnvmeAdmin(int fd) : fd_(fd) {}
    ~LibnvmeAdmin() override { ::close(fd_); }
    LibnvmeAdmin(const LibnvmeAdmin&) = delete;
    LibnvmeAdmin& operator=(const LibnvmeAdmin&) = delete;

    int identify(std::uint32_t namespaceId, std::span<std::uint8_t> data,
                 std::chrono::milliseconds timeout) override {
        // Identify fills a fixed-size structure, so a smaller buffer is refused before any command
        // is sent.
        if (data.size() < NVME_IDENTIFY_DATA_SIZE) return -EINVAL;
        nvme_identify_args args{};
        args.args_size = sizeof args;
        args.fd = fd_;
        // The timeout is passed to libnvme in milliseconds, narrowed to 32 bits.
        args.timeout = static_cast<__u32>(timeout.count());
        args.data = data.data();
        // Namespace 0 asks for the controller's identify data with no namespace id; any other
        // number asks for that namespace's data.
        args.cns = namespaceId == 0 ? NVME_IDENTIFY_CNS_CTRL : NVME_IDENTIFY_CNS_NS;
        args.csi = NVME_CSI_NVM;
        args.nsid = namespaceId == 0 ? NVME_NSID_NONE : namespaceId;
        return result(nvme_identify(&args));
    }

    int getLogPage(std::uint8_t logId, std::span<std::uint8_t> data,
                   std::chrono::milliseconds timeout) override {
        if (data.empty()) return -EINVAL;
        nvme_get_log_args args{};
        args.args_size = sizeof args;
        args.fd = fd_;
        args.timeout = static_cast<__u32>(timeout.count());
        args.lid = static_cast<nvme_cmd_get_log_lid>(logId);
        args.log = data.data();
        args.len = static_cast<__u32>(data.size());
        // The log page is requested for all namespaces.
        args.nsid = NVME_NSID_ALL;
        args.csi = NVME_CSI_NVM;
        args.lsp = NVME_LOG_LSP_NONE;  // never "create" anything (telemetry) or "establish" context
        // Retain asynchronous events: reading the log must not acknowledge events the kernel
        // or another tool still waits for.
        args.rae = true;
        return result(nvme_get_log(&args));
    }

  private:
    // A negative return from libnvme becomes -errno, so callers can tell a system error from a
    // positive NVMe status.
    static int result(int rc) { return rc < 0 ? -errno : rc; }
    int fd_;
};

}  // namespace

std::unique_ptr<NvmeAdmin> openLibnvmeAdmin(const std::string& controllerPath, IOReturn& status) {
    int fd = ::open(controllerPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        status = statusForErrno(errno);
        return nullptr;
    }
    status = kIOReturnSuccess;
    return std::make_unique<LibnvmeAdmin>(fd);
}

IOReturn nvmeCommandStatus(int result) {
    if (result == 0) return kIOReturnSuccess;
    // A negative result is a negated errno, as produced by result().
    if (result < 0) return statusForErrno(-result);
    // Status code type 0 (generic): 0x01 invalid opcode, 0x02 invalid field; type 1 (command
    // specific): 0x09 invalid log page. The controller does not offer what was asked.
    int code = result & 0xFF;
    // For example, 0x0109 gives type 1 and code 0x09, which is unsupported; 0x0281 gives type 2
    // and code 0x81, which is a device error.
    int type = (result >> 8) & 0x7;
    if ((type == 0 && (code == 0x01 || code == 0x02)) || (type == 1 && code == 0x09))
        return kIOReturnUnsupported;
    return kIOReturnDeviceError;
}

}  // namespace kelvane::platform::linux_
