/*
 * Builds an ATA drive's self-test view. The high nibble of the SMART data's execution status byte
 * tells whether a test runs, and its low nibble tells how far it has got. Each non-empty self-test
 * log descriptor, newest first, becomes one result that carries a failing LBA only for failure
 * codes.
 */
#include "driveaccess/ata/selftest_state.h"

#include "driveaccess/ata/smart_logs.h"

namespace kelvane::driveaccess {

namespace {

constexpr std::size_t kExecutionStatusByte = 363;
constexpr unsigned kInProgress = 15;

}  // namespace

SelfTestState ataSelfTestState(const platform::Sector& smartData, const platform::Sector* testLog) {
    SelfTestState state;
    const std::uint8_t execution = smartData[kExecutionStatusByte];
    state.running = execution >> 4 == kInProgress;
    // The low nibble counts the tenths still to do; above nine it says nothing (a confused bridge).
    const unsigned remainingTenths = execution & 0x0Fu;
    // 0xF3 means running with three tenths left, so 70 percent done; otherwise percentDone keeps
    // its default.
    if (state.running && remainingTenths <= 9) state.percentDone = 100 - 10 * remainingTenths;
    if (!testLog) return state;
    for (const auto& entry : selftestDescriptors(*testLog)) {
        const unsigned result = entry.status >> 4;
        SelfTestResult shown{selftestTypeName(entry.type), selftestResultName(result),
                             selftestResultIsFailure(result), entry.hours, std::nullopt};
        if (shown.failed) shown.failingLba = entry.lba;
        state.results.push_back(std::move(shown));
    }
    return state;
}

}  // namespace kelvane::driveaccess
