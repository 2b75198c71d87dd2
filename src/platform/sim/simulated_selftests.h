#pragma once
// How a simulated drive runs a self-test it was told to start: the test lasts as long as the
// drive itself says it takes (ATA: its SMART data's polling minutes; NVMe: two minutes for the
// short test, its Identify's extended test time for the other), scaled by the recording's
// "minuteSeconds" so a test or a demonstration need not wait minutes, and it moves on the
// simulated computer's clock whether or not anyone reads the drive. What the drive then reports
// — the execution status of the SMART data, the NVMe log's operation and completion, a new
// result in the self-test log — is built here from the same layouts the readers decode.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/drive_plugins.h"

namespace kelvane::platform::sim {

// A test in progress: what was started, when, and for how long.
struct RunningSelfTest {
    std::uint8_t code = 0;  // the ATA subcommand or the NVMe self-test code
    double startedAt = 0;   // seconds on the computer's clock
    double length = 0;      // seconds
    // Without a clock (a drive opened by a tool of its own) each read of the drive's progress
    // counts as one second, as a follower that reads once a second sees it.
    unsigned reads = 0;

    // Seconds since the start: on the clock, else the reads so far. `countRead` counts this
    // look as a read.
    double elapsed(const std::function<double()>& clock, bool countRead);
};

// ATA: the test's length in seconds from the SMART data (bytes 372, 373 or 375–376, 374).
double ataSelfTestSeconds(const Sector& smartData, AtaSelfTest test, double minuteSeconds);
// ATA: the self-test execution status byte (SMART data byte 363) `elapsed` seconds into a test
// of `length` seconds: 0xF0 with the tenths still to do (9 to 1) while it runs, nullopt once
// it is over.
std::optional<std::uint8_t> ataExecutionStatus(double elapsed, double length);
// ATA: sets byte 363 and moves the checksum byte so the sector stays as valid as it was.
void setAtaExecutionStatus(Sector& smartData, std::uint8_t status);
// ATA: writes a new newest descriptor into a self-test log sector (revision 1, the 21-entry
// ring, the checksum), stamped with the power-on hours of attribute 9.
void appendAtaSelfTestResult(Sector& log, std::uint8_t type, std::uint8_t status, const Sector& smartData);

// NVMe: the test's length in seconds (code 1 short, 2 extended).
double nvmeSelfTestSeconds(const NvmeIdentifyBuffer& identify, std::uint8_t code, double minuteSeconds);
// NVMe: whether the controller offers Device Self-test (OACS bit 4).
bool nvmeOffersSelfTest(const NvmeIdentifyBuffer& identify);
// NVMe: the log's current operation and completion (bytes 0 and 1).
void setNvmeSelfTestProgress(std::span<std::uint8_t> log, std::uint8_t code, unsigned percentDone);
// NVMe: puts a result in front of the log's twenty (the oldest drops out), with the power-on
// hours of the health log.
void pushNvmeSelfTestResult(std::span<std::uint8_t> log, std::uint8_t code, std::uint8_t result,
                            const Sector& health);

}  // namespace kelvane::platform::sim
