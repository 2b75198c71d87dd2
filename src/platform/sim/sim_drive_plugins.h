#pragma once
// The SMART plug-ins of the simulated computer: a registry node that a fixture gives a
// "recording" serves that recorded drive; every other node has no SMART plug-in at all.

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/drive_plugins.h"
#include "platform/sim/sim_recording.h"

namespace kelvane::platform::sim {

class SimDrivePlugins : public DrivePlugins {
  public:
    void attach(RegistryObject service, SimRecording recording);
    void detach(RegistryObject service);  // the node left the registry
    // The recording a node serves (a copy that shares the drive's state), for tests.
    std::optional<SimRecording> recording(RegistryObject service) const;
    // The simulated computer's clock (seconds since it started), for drives whose power mode
    // is scripted over time and for the self-tests the drives run; without one it stays at 0.
    void setClock(std::function<double()> secondsSinceStart);

    IOReturn openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) override;
    IOReturn openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) override;

  private:
    mutable std::mutex mutex_;
    std::map<RegistryObject, SimRecording> recordings_;
    std::function<double()> clock_;
};

}  // namespace kelvane::platform::sim
