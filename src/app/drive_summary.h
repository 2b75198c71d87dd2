#pragma once
// One drive as the main window's list shows it, decided from the agent's drive record: who it
// is, how it is attached, its life remaining and a verdict on its health.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace kelvane::app {

// A drive's health, worst first.
enum class Health { CriticalWarning, FailingAttributes, Passed, NoSmartData };

// How loudly the list marks a drive's life: yellow at or below the low-life threshold, red
// below kCriticalLifePercent (where the agent's alert turns critical too).
enum class LifeMark { None, Low, Critical };
inline constexpr std::int64_t kCriticalLifePercent = 2;

struct DriveSummary {
    std::string bsd;
    std::string model;
    std::string serial;
    std::string connection;
    std::string capacity;  // "2 TB", "500.1 GB": decimal units, as drives are sold
    bool external = false;
    bool nvme = false;
    std::optional<std::int64_t> life;  // percent; absent when the drive reports none
    Health health = Health::NoSmartData;
    std::string healthText;  // "Passed", "Failing: Reallocated Sector Count", …
    LifeMark mark = LifeMark::None;
};

DriveSummary summarizeDrive(const std::string& bsd, const Dictionary& record, std::int64_t lowLifeThreshold);
// Every drive of the table, in the table's order (by BSD name).
std::vector<DriveSummary> summarizeDrives(const Dictionary& table, std::int64_t lowLifeThreshold);

// Bytes in decimal units with three significant digits: "500 GB", "2 TB", "1.02 TB".
std::string capacityText(std::uint64_t bytes);

}  // namespace kelvane::app
