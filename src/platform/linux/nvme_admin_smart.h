#pragma once
// NVMe health through the controller's admin commands: Identify, the SMART / Health Information
// log (02h) and any log page by identifier; and the controller's Device Self-test, started or
// aborted.

#include <chrono>
#include <memory>

#include "platform/drive_plugins.h"
#include "platform/linux/nvme_admin.h"

namespace kelvane::platform::linux_ {

class NvmeAdminSmart : public NvmeSmartInterface {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    explicit NvmeAdminSmart(std::unique_ptr<NvmeAdmin> admin,
                            std::chrono::milliseconds timeout = kDefaultTimeout);

    std::uint16_t version() const override { return 1; }
    std::uint16_t revision() const override { return 0; }

    IOReturn SMARTReadData(Sector& health) override;
    IOReturn GetIdentifyData(NvmeIdentifyBuffer& identify, std::uint32_t namespaceId) override;
    IOReturn GetLogPage(std::uint8_t* buffer, std::uint32_t logPageId, std::uint32_t numDWords) override;
    IOReturn DeviceSelfTest(NvmeSelfTest test) override;

  private:
    std::unique_ptr<NvmeAdmin> admin_;
    std::chrono::milliseconds timeout_;
};

}  // namespace kelvane::platform::linux_
