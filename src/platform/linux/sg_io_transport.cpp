/*
 * Runs one SCSI command through the Linux SG_IO ioctl on a block device opened read-only.
 * openSgIoTransport opens the device and hands the descriptor to an SgIoTransport, which owns it
 * and closes it on destruction. execute fills a request header from the command, the buffer and
 * the timeout, sends it again whenever a signal interrupts the ioctl, and copies the device, host
 * and driver status, the residual count and any sense bytes into a ScsiOutcome.
 */
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/scsi_transport.h"

namespace kelvane::platform::linux_ {

namespace {

class SgIoTransport : public ScsiTransport {
  public:
    explicit SgIoTransport(int fd) : fd_(fd) {}
    ~SgIoTransport() override { ::close(fd_); }
    SgIoTransport(const SgIoTransport&) = delete;
    SgIoTransport& operator=(const SgIoTransport&) = delete;

    ScsiOutcome execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                        std::chrono::milliseconds timeout) override {
        std::uint8_t sense[64] = {};
        sg_io_hdr_t hdr{};
        hdr.interface_id = 'S';
        hdr.cmd_len = static_cast<unsigned char>(cdb.size());
        hdr.cmdp = const_cast<unsigned char*>(cdb.data());  // the kernel only reads it
        hdr.mx_sb_len = sizeof sense;
        hdr.sbp = sense;
        // An empty buffer means the command has no data phase; any other buffer is filled from the
        // device.
        hdr.dxfer_direction = dataIn.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
        hdr.dxfer_len = static_cast<unsigned int>(dataIn.size());
        hdr.dxferp = dataIn.empty() ? nullptr : dataIn.data();
        hdr.timeout = static_cast<unsigned int>(timeout.count());

        ScsiOutcome outcome;
        int rc;
        // A signal arriving before the kernel finishes makes the ioctl fail with EINTR, and the
        // same header is simply sent again.
        do {
            rc = ::ioctl(fd_, SG_IO, &hdr);
        } while (rc < 0 && errno == EINTR);
        // A failed ioctl leaves the header's status fields unset, so only errno is reported.
        if (rc < 0) {
            outcome.error = errno;
            return outcome;
        }
        outcome.status = hdr.status;
        outcome.hostStatus = static_cast<std::uint8_t>(hdr.host_status);
        outcome.driverStatus = static_cast<std::uint8_t>(hdr.driver_status);
        // A negative residual is reported as 0.
        outcome.residual = hdr.resid > 0 ? static_cast<std::uint32_t>(hdr.resid) : 0;
        outcome.sense.assign(sense, sense + std::min<unsigned>(hdr.sb_len_wr, sizeof sense));
        return outcome;
    }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<ScsiTransport> openSgIoTransport(const std::string& path, IOReturn& status) {
    // Read-only and non-blocking: nothing here writes, and a removable drive without a medium
    // still opens.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        status = statusForErrno(errno);
        return nullptr;
    }
    status = kIOReturnSuccess;
    return std::make_unique<SgIoTransport>(fd);
}

}  // namespace kelvane::platform::linux_
