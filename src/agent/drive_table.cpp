/*
 * Keeps the drive table behind one mutex: each method holds the lock for its whole body, so
 * stores, removals and reads from different threads never interleave within one call, and every
 * read hands back a copy rather than a reference into the table.
 */
#include "agent/drive_table.h"

namespace kelvane::agent {

void DriveTable::store(const std::string& bsd, Dictionary record) {
    std::lock_guard lock(mutex_);
    // Adds a new drive or overwrites the earlier record under the same BSD name.
    drives_.insert_or_assign(bsd, Value(std::move(record)));
}

bool DriveTable::replaceIfPresent(const std::string& bsd, Dictionary record) {
    std::lock_guard lock(mutex_);
    auto it = drives_.find(bsd);
    if (it == drives_.end()) return false;
    it->second = Value(std::move(record));
    return true;
}

void DriveTable::remove(const std::string& bsd) {
    std::lock_guard lock(mutex_);
    if (auto it = drives_.find(bsd); it != drives_.end()) drives_.erase(it);
}

std::optional<Dictionary> DriveTable::record(const std::string& bsd) const {
    std::lock_guard lock(mutex_);
    auto it = drives_.find(bsd);
    // An entry that is not a dictionary reads as absent.
    if (it == drives_.end() || !it->second.dictionary()) return std::nullopt;
    return *it->second.dictionary();
}

std::vector<std::string> DriveTable::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, v] : drives_) out.push_back(k);
    return out;
}

Dictionary DriveTable::snapshot() const {
    std::lock_guard lock(mutex_);
    return drives_;
}

size_t DriveTable::size() const {
    std::lock_guard lock(mutex_);
    return drives_.size();
}

}  // namespace kelvane::agent
