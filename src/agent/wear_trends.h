#pragma once
// The wear trends of the drives the agent reads: each drive's life points from its history
// file, read once and then kept up to date with each new reading, so a pass costs no file read.
// A history file replaced under its name (a header repair renames a new file over the old one)
// is read again.
//
// The drive queue and the main thread (a drive arriving) both ask; one lock serialises them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/wear_trend.h"
#include "foundation/value.h"

namespace kelvane::agent {

class WearTrends {
  public:
    // The history file of a drive record (SmartHistory::fileFor).
    using FileOf = std::function<std::filesystem::path(const Dictionary& record)>;
    explicit WearTrends(FileOf fileOf) : fileOf_(std::move(fileOf)) {}

    // Adds "Drive WearRate" and "Drive LifeForecast" to a freshly read record, from its history
    // and the reading itself; a record without life remaining, or a drive without enough
    // history, gets neither.
    void addTrendKeys(Dictionary& record, std::int64_t threshold);

    // The trend of a history file with one more point (the reading not yet written).
    std::optional<WearTrend> trendOf(const std::filesystem::path& file, bool nvme, const LifePoint& current,
                                     std::int64_t threshold);

  private:
    struct Series {
        std::optional<std::uint64_t> fileIdentity;  // the file the points were read from
        std::vector<LifePoint> points;
    };
    void load(Series& series, const std::filesystem::path& file, bool nvme,
              std::optional<std::uint64_t> identity);

    FileOf fileOf_;
    std::mutex mutex_;
    std::map<std::string, Series, std::less<>> series_;  // by history file path
};

}  // namespace kelvane::agent
