/*
 * Keeps the simulated Disk Arbitration descriptions in a map keyed by BSD name, and takes every
 * read and write under one mutex.
 */
#include "platform/sim/sim_disk_arbitration.h"

namespace kelvane::platform::sim {

void SimDiskArbitration::setDescription(std::string bsdName, Dictionary description) {
    std::lock_guard lock(mutex_);
    // insert_or_assign replaces an earlier description for the same name instead of keeping the
    // first one.
    descriptions_.insert_or_assign(std::move(bsdName), std::move(description));
}

void SimDiskArbitration::removeDescription(std::string_view bsdName) {
    std::lock_guard lock(mutex_);
    // Removing a name that has no description does nothing.
    if (auto it = descriptions_.find(bsdName); it != descriptions_.end()) descriptions_.erase(it);
}

std::optional<Dictionary> SimDiskArbitration::copyDescription(std::string_view bsdName) {
    std::lock_guard lock(mutex_);
    auto it = descriptions_.find(bsdName);
    if (it == descriptions_.end()) return std::nullopt;
    // Returns a copy by value, made while the lock is still held.
    return it->second;
}

}  // namespace kelvane::platform::sim
