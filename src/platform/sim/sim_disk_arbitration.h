#pragma once
// Disk Arbitration of the simulated computer: the descriptions a fixture gives per BSD name,
// changed as scripted drives come and go. Thread-safe.

#include <map>
#include <mutex>
#include <string>

#include "platform/disk_arbitration.h"

namespace kelvane::platform::sim {

class SimDiskArbitration : public DiskArbitration {
  public:
    void setDescription(std::string bsdName, Dictionary description);
    void removeDescription(std::string_view bsdName);
    std::optional<Dictionary> copyDescription(std::string_view bsdName) override;

  private:
    std::mutex mutex_;
    std::map<std::string, Dictionary, std::less<>> descriptions_;
};

}  // namespace kelvane::platform::sim
