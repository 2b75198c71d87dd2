#pragma once
// A drive's self-tests as its own logs tell them, the same shape for ATA and NVMe: whether a
// test runs now and how far it is, and the newest results. Decoded from the raw sectors by
// ata/selftest_state.h and nvme/nvme_selftest_log.h; shown by the main application.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::driveaccess {

struct SelfTestResult {
    std::string test;     // "Short offline", "Extended", …
    std::string outcome;  // "Completed without error", "Read Failure", …
    // The drive found a fault (an aborted or interrupted test did not).
    bool failed = false;
    std::uint64_t powerOnHours = 0;
    std::optional<std::uint64_t> failingLba;

    bool operator==(const SelfTestResult&) const = default;
};

struct SelfTestState {
    bool running = false;
    // While running: how much is done, in percent, when the drive says.
    std::optional<unsigned> percentDone;
    std::string runningTest;              // NVMe: "Short" / "Extended"; "" when the drive does not say which
    std::vector<SelfTestResult> results;  // newest first

    bool operator==(const SelfTestState&) const = default;
};

}  // namespace kelvane::driveaccess
