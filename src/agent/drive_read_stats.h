#pragma once
// What the agent knows of its reads of each drive beyond the record: how many re-reads failed
// and when the drive last gave its SMART data. The metrics export it; a failed re-read keeps the
// drive's previous record, so the record alone cannot tell.
//
// The drive queue writes, the metrics server's threads read; one lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/value.h"

namespace kelvane::agent {

struct DriveReadStat {
    std::uint64_t readErrors = 0;
    std::optional<std::chrono::system_clock::time_point> lastSuccessfulRead;
};

class DriveReadStats {
  public:
    // A read of drive `bsd` that gave `record` (nothing: the read failed) at `when`. A record
    // of a drive with SMART access but without SMART data is a failed SMART read too.
    void noteRead(const std::string& bsd, const std::optional<Dictionary>& record,
                  std::chrono::system_clock::time_point when);
    // A removed drive's counts go with it.
    void forget(const std::string& bsd);
    std::map<std::string, DriveReadStat> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, DriveReadStat> stats_;
};

}  // namespace kelvane::agent
