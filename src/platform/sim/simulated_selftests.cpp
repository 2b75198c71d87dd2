/*
 * Builds the bytes a simulated drive reports while it runs a self-test and after it finishes.
 * RunningSelfTest tracks progress on the computer's clock or, without one, by counting reads. The
 * length functions turn the drive's own minutes into seconds through minuteSeconds. The ATA
 * helpers set the SMART data's execution status with a matching checksum change and append
 * descriptors to the self-test log's ring. The NVMe helpers set the log's current operation and
 * push new results onto its front.
 */
#include "platform/sim/simulated_selftests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "protocol/bytes.h"

namespace kelvane::platform::sim {

namespace {

// These are sector offsets of the self-test execution status byte and of the final checksum byte;
// 0xF0 in the status's high nibble marks a test in progress.
constexpr std::size_t kExecutionStatusByte = 363;
constexpr std::size_t kChecksumByte = 511;
constexpr std::uint8_t kInProgress = 0xF0;
// A drive that gives no time for a test still takes one minute for it.
constexpr double kShortestTestMinutes = 1;

// The ATA self-test log: 21 descriptors of 24 bytes from byte 2, the newest one's number at 508.
constexpr std::size_t kDescriptorCount = 21, kDescriptorSize = 24, kDescriptorStart = 2, kIndexByte = 508;
// The SMART data's attribute table holds 30 entries of 12 bytes from byte 2, with the attribute
// number first and the raw value at offset 5 within the entry.
constexpr std::uint8_t kPowerOnHoursAttribute = 9;
constexpr std::size_t kAttributeCount = 30, kAttributeSize = 12, kAttributeStart = 2, kRawOffset = 5;

// The NVMe Device Self-test log: a 4-byte header, then twenty results of 28 bytes.
constexpr std::size_t kNvmeHeaderSize = 4, kNvmeResultSize = 28, kNvmeResultCount = 20;
constexpr std::size_t kNvmePowerOnHours = 128;  // in the health log
constexpr unsigned kNvmeShortTestMinutes = 2;

double lengthOf(double minutes, double minuteSeconds) {
    // Example: 0 minutes at minuteSeconds 60 gives 60 seconds, and 2 minutes at 0.5 gives 1
    // second.
    return std::max(minutes, kShortestTestMinutes) * minuteSeconds;
}

std::uint16_t powerOnHours(const Sector& smartData) {
    for (std::size_t i = 0; i < kAttributeCount; ++i) {
        const std::size_t at = kAttributeStart + i * kAttributeSize;
        // Only the first matching entry counts; a drive without attribute 9 stamps 0 hours.
        if (smartData[at] == kPowerOnHoursAttribute)
            return protocol::le16(smartData, at + kRawOffset);  // the log keeps 16 bits
    }
    return 0;
}

}  // namespace

double RunningSelfTest::elapsed(const std::function<double()>& clock, bool countRead) {
    // Without a clock, the first look returns 0 and each counted look after it adds one second.
    if (clock) return clock() - startedAt;
    const double seconds = reads;
    if (countRead) ++reads;
    return seconds;
}

double ataSelfTestSeconds(const Sector& smartData, AtaSelfTest test, double minuteSeconds) {
    switch (test) {
        case AtaSelfTest::Extended:
            // A value of 0xFF in byte 373 sends the extended test's minutes to the 16-bit value at
            // byte 375.
            return lengthOf(smartData[373] == 0xFF ? protocol::le16(smartData, 375) : smartData[373],
                            minuteSeconds);
        case AtaSelfTest::Conveyance:
            return lengthOf(smartData[374], minuteSeconds);
        default:
            return lengthOf(smartData[372], minuteSeconds);
    }
}

std::optional<std::uint8_t> ataExecutionStatus(double elapsed, double length) {
    if (elapsed >= length) return std::nullopt;
    // Example: 30 seconds into a 120-second test leaves 7.5 tenths, rounded up to 8, giving 0xF8.
    // At 119 seconds, 0.08 rounds up to 1 (0xF1). A negative elapsed counts as the start, and its
    // 10 clamps to 9.
    const double left = (length - std::max(elapsed, 0.0)) * 10 / length;
    const auto tenths = std::clamp(static_cast<int>(std::ceil(left)), 1, 9);
    return static_cast<std::uint8_t>(kInProgress | tenths);
}

void setAtaExecutionStatus(Sector& smartData, std::uint8_t status) {
    // Raising the status by delta lowers the checksum by the same amount, so the sector's byte sum
    // modulo 256 does not change; going from 0x00 to 0xF8 subtracts 248 from the checksum.
    const int delta = status - smartData[kExecutionStatusByte];
    smartData[kExecutionStatusByte] = status;
    smartData[kChecksumByte] = static_cast<std::uint8_t>(smartData[kChecksumByte] - delta);
}

void appendAtaSelfTestResult(Sector& log, std::uint8_t type, std::uint8_t status, const Sector& smartData) {
    log[0] = 1;  // revision 1
    log[1] = 0;
    // The ring index is 1-based: 0 in an empty log gives slot 1, 5 gives 6, and 21 wraps to 1.
    const std::size_t newest = log[kIndexByte] % kDescriptorCount + 1;
    auto* descriptor = log.data() + kDescriptorStart + (newest - 1) * kDescriptorSize;
    std::memset(descriptor, 0, kDescriptorSize);
    const auto hours = powerOnHours(smartData);
    descriptor[0] = type;
    descriptor[1] = status;
    descriptor[2] = static_cast<std::uint8_t>(hours & 0xFF);
    descriptor[3] = static_cast<std::uint8_t>(hours >> 8);
    log[kIndexByte] = static_cast<std::uint8_t>(newest);
    const auto sum = std::accumulate(log.begin(), log.begin() + kChecksumByte, 0u);
    // The checksum makes all 512 bytes sum to 0 modulo 256; when the sum already ends in 0x00, the
    // result 0x100 becomes 0 in the cast.
    log[kChecksumByte] = static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
}

double nvmeSelfTestSeconds(const NvmeIdentifyBuffer& identify, std::uint8_t code, double minuteSeconds) {
    constexpr std::uint8_t kExtended = 0x2;
    constexpr std::size_t kExtendedTestTime = 316;
    // Any code other than 2 is timed as the fixed two-minute short test.
    return lengthOf(code == kExtended ? protocol::le16(identify, kExtendedTestTime) : kNvmeShortTestMinutes,
                    minuteSeconds);
}

bool nvmeOffersSelfTest(const NvmeIdentifyBuffer& identify) {
    constexpr std::size_t kOacs = 256;
    constexpr std::uint16_t kDeviceSelfTest = 0x10;
    return (protocol::le16(identify, kOacs) & kDeviceSelfTest) != 0;
}

void setNvmeSelfTestProgress(std::span<std::uint8_t> log, std::uint8_t code, unsigned percentDone) {
    log[0] = code & 0x0Fu;
    // Completion is capped at 100 and kept to seven bits.
    log[1] = static_cast<std::uint8_t>(std::min(percentDone, 100u) & 0x7Fu);
}

void pushNvmeSelfTestResult(std::span<std::uint8_t> log, std::uint8_t code, std::uint8_t result,
                            const Sector& health) {
    auto* first = log.data() + kNvmeHeaderSize;
    // memmove is needed because source and destination overlap: the 19 newer results move back one
    // slot, and the twentieth is overwritten.
    std::memmove(first + kNvmeResultSize, first, (kNvmeResultCount - 1) * kNvmeResultSize);
    std::memset(first, 0, kNvmeResultSize);
    first[0] = static_cast<std::uint8_t>((static_cast<unsigned>(code) << 4u) | (result & 0x0Fu));
    const auto hours = protocol::le64(health, kNvmePowerOnHours);
    // The power-on hours go into bytes 4 to 11, little-endian, taken from the health log's 64-bit
    // counter at byte 128.
    for (std::size_t i = 0; i < 8; ++i) first[4 + i] = static_cast<std::uint8_t>(hours >> (8 * i));
    // Every namespace was tested; no segment failed, so no diagnostic field is valid.
    std::memset(first + 12, 0xFF, 4);
    // Code 0 clears the current operation, so the finished test no longer shows as running.
    setNvmeSelfTestProgress(log, 0, 0);
}

}  // namespace kelvane::platform::sim
