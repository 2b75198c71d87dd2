#pragma once
// What the window shows of a drive's own logs and capabilities, decoded from the helper's raw
// answers of one read (ReadAtaDrive, ReadNvmeDrive): the self-test in progress and the newest
// results, the errors the drive recorded, and (ATA) which tests it offers and how long they take.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driveaccess/selftest_state.h"
#include "foundation/value.h"

namespace kelvane::app {

struct SelfTestOffer {
    bool selfTest = false, conveyance = false;
    unsigned shortMinutes = 0, extendedMinutes = 0, conveyanceMinutes = 0;
    bool operator==(const SelfTestOffer&) const = default;
};

struct RecordedError {
    std::uint64_t powerOnHours = 0;
    std::string command;  // what the drive was doing
    std::string error;    // what went wrong
    bool operator==(const RecordedError&) const = default;
};

struct DriveLogs {
    std::string problem;  // why nothing could be read; "" when the helper answered
    driveaccess::SelfTestState selfTests;
    bool selfTestLogRead = false;        // the drive gave its self-test log
    std::optional<SelfTestOffer> offer;  // ATA drives with SMART data
    // Errors the drive counted over its life (ATA error log, NVMe error-information entries);
    // nullopt when it did not say.
    std::optional<std::uint64_t> lifetimeErrors;
    std::vector<RecordedError> recentErrors;  // ATA: the summary error log's newest first
};

DriveLogs ataDriveLogs(const Dictionary& answers);
DriveLogs nvmeDriveLogs(const Dictionary& answers);

// "The short self-test is running: 40 % done", "Last self-test: Extended offline, Read Failure at
// LBA 1193046 (1210 hours)", "No self-test results", …
std::string selfTestSummary(const driveaccess::SelfTestState& state, bool logRead);

// "2 minutes", "1 hour 10 minutes".
std::string durationText(unsigned minutes);

}  // namespace kelvane::app
