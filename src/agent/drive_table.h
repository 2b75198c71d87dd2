#pragma once
// The drive table: whole-disk BSD name → drive record. The drive queue, the main thread and
// IPC threads all reach it, so every access goes through one lock; records are whole values,
// replaced and never changed in place, so a reader's copy is always consistent.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace kelvane::agent {

class DriveTable {
  public:
    void store(const std::string& bsd, Dictionary record);
    // Replaces the record only while the drive is still in the table: a re-read that finishes
    // after the drive was removed must not bring it back.
    bool replaceIfPresent(const std::string& bsd, Dictionary record);
    void remove(const std::string& bsd);
    std::optional<Dictionary> record(const std::string& bsd) const;
    std::vector<std::string> keys() const;
    // The whole table as one dictionary value, as the main application and the widget see it.
    Dictionary snapshot() const;
    size_t size() const;

  private:
    mutable std::mutex mutex_;
    Dictionary drives_;
};

}  // namespace kelvane::agent
