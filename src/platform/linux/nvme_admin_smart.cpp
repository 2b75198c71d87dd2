/*
 * Adapts an NvmeAdmin to the drive plugin interface. Each call checks its arguments, forwards to
 * the admin object with the timeout given at construction, and maps the raw result to an IOReturn
 * through nvmeCommandStatus. A null admin makes every call report no device.
 */
#include "platform/linux/nvme_admin_smart.h"

namespace kelvane::platform::linux_ {

namespace {
constexpr std::uint8_t kSmartHealthLog = 0x02;
// The largest log read accepted in one call (the error log of 256 entries is 16 KiB).
constexpr std::uint32_t kMaxLogBytes = 1u << 20;
}  // namespace

NvmeAdminSmart::NvmeAdminSmart(std::unique_ptr<NvmeAdmin> admin, std::chrono::milliseconds timeout)
    : admin_(std::move(admin)), timeout_(timeout) {}

IOReturn NvmeAdminSmart::SMARTReadData(Sector& health) {
    if (!admin_) return kIOReturnNoDevice;
    // The SMART / Health log 02h is read into the whole health buffer.
    return nvmeCommandStatus(admin_->getLogPage(kSmartHealthLog, health, timeout_));
}

IOReturn NvmeAdminSmart::GetIdentifyData(NvmeIdentifyBuffer& identify, std::uint32_t namespaceId) {
    if (!admin_) return kIOReturnNoDevice;
    return nvmeCommandStatus(admin_->identify(namespaceId, identify, timeout_));
}

IOReturn NvmeAdminSmart::GetLogPage(std::uint8_t* buffer, std::uint32_t logPageId, std::uint32_t numDWords) {
    // Arguments are checked before the device, so a bad request is reported as such even without
    // an admin. The identifier must fit in 8 bits, and at most 262144 dwords (1 MiB) are read.
    if (!buffer || logPageId > 0xFF || numDWords == 0 || numDWords > kMaxLogBytes / 4)
        return kIOReturnBadArgument;
    if (!admin_) return kIOReturnNoDevice;
    return nvmeCommandStatus(admin_->getLogPage(static_cast<std::uint8_t>(logPageId),
                                                std::span<std::uint8_t>(buffer, std::size_t{numDWords} * 4),
                                                timeout_));
}

IOReturn NvmeAdminSmart::DeviceSelfTest(NvmeSelfTest test) {
    if (!admin_) return kIOReturnNoDevice;
    return nvmeCommandStatus(admin_->deviceSelfTest(static_cast<std::uint8_t>(test), timeout_));
}

}  // namespace kelvane::platform::linux_
