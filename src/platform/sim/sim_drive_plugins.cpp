/*
 * Maps registry nodes to drive recordings under one mutex and opens SMART interfaces from them,
 * handing over the clock that setClock stored. Because attach replaces a node's recording,
 * interfaces opened after a second attach answer from the new recording.
 */
#include "platform/sim/sim_drive_plugins.h"

namespace kelvane::platform::sim {

void SimDrivePlugins::attach(RegistryObject service, SimRecording recording) {
    std::lock_guard lock(mutex_);
    recordings_.insert_or_assign(service, std::move(recording));
}

void SimDrivePlugins::detach(RegistryObject service) {
    std::lock_guard lock(mutex_);
    recordings_.erase(service);
}

std::optional<SimRecording> SimDrivePlugins::recording(RegistryObject service) const {
    std::lock_guard lock(mutex_);
    auto it = recordings_.find(service);
    if (it == recordings_.end()) return std::nullopt;
    return it->second;
}

IOReturn SimDrivePlugins::openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) {
    // Opened outside the lock: a recorded drive has its own.
    auto found = recording(service);
    std::function<double()> clock;
    {
        std::lock_guard lock(mutex_);
        // The clock is copied under the lock and then called with no lock held, so setClock on
        // another thread cannot change it during this open.
        clock = clock_;
    }
    // A node without a recording answers kIOReturnUnsupported, as if it had no SMART plug-in.
    if (!found) return kIOReturnUnsupported;
    // With no clock set, the ATA open gets a fixed 0.0 instead of an empty function.
    return clock ? found->openAta(out, clock) : found->openAta(out, 0.0);
}

void SimDrivePlugins::setClock(std::function<double()> secondsSinceStart) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(secondsSinceStart);
}

IOReturn SimDrivePlugins::openNvmeSmart(RegistryObject service, std::unique_ptr<NvmeSmartInterface>& out) {
    auto found = recording(service);
    std::function<double()> clock;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
    }
    // The NVMe open is handed the copied clock as it is, empty or not.
    return found ? found->openNvme(out, clock) : kIOReturnUnsupported;
}

}  // namespace kelvane::platform::sim
