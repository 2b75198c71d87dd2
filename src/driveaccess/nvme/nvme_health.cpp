/*
 * Decodes the SMART / Health log into NvmeHealth and then publishes it as dictionary keys.
 * decodeHealth reads the fixed-offset bytes and the ten 128-bit counters. addHealthKeys writes the
 * raw values, each masked warning bit, a Passed/Warning/Failed verdict, derived byte totals and a
 * Celsius reading. The kCounters table drives both the decoding and the Lo/Hi keys, so a counter
 * added there is both read and published. addHealthKeys reads only the struct, so decodeHealth
 * must run first.
 */
#include "driveaccess/nvme/nvme_health.h"

#include <span>

#include "driveaccess/nvme/nvme_bytes.h"
#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_keys.h"

namespace kelvane::driveaccess {

using namespace nvme_bytes;
namespace keys = nvme_keys;

namespace {

// Every 128-bit counter with its offset and its two keys, for decoding and for the dictionary.
struct CounterField {
    // Start of the counter's 16 bytes: lo is read at offset and hi at offset + 8.
    std::size_t offset;
    // Pointer to member, so that one loop can fill or read any counter of an NvmeHealth.
    Counter128 NvmeHealth::*member;
    std::string_view loKey;
    std::string_view hiKey;
};

constexpr CounterField kCounters[] = {
    {32, &NvmeHealth::dataUnitsRead, keys::kDataUnitsReadLo, keys::kDataUnitsReadHi},
    {48, &NvmeHealth::dataUnitsWritten, keys::kDataUnitsWriteLo, keys::kDataUnitsWriteHi},
    {64, &NvmeHealth::hostReads, keys::kHostReadsLo, keys::kHostReadsHi},
    {80, &NvmeHealth::hostWrites, keys::kHostWritesLo, keys::kHostWritesHi},
    {96, &NvmeHealth::controllerBusy, keys::kControllerBusyLo, keys::kControllerBusyHi},
    {112, &NvmeHealth::powerCycles, keys::kPowerCyclesLo, keys::kPowerCyclesHi},
    {128, &NvmeHealth::powerOnHours, keys::kPowerOnHoursLo, keys::kPowerOnHoursHi},
    {144, &NvmeHealth::unsafeShutdowns, keys::kUnsafeShutdownsLo, keys::kUnsafeShutdownsHi},
    {160, &NvmeHealth::mediaErrors, keys::kMediaErrorsLo, keys::kMediaErrorsHi},
    {176, &NvmeHealth::lifetimeErrors, keys::kLifetimeErrorsLo, keys::kLifetimeErrorsHi},
};

// Byte 0 of the health log: each bit a condition the controller raises while it holds, so that
// more than one can be reported at once.
constexpr std::uint8_t kSpareBelowThreshold = 0x01;
// In this file the unqualified kTemperature is this bit. The dictionary key with the same name is
// always written as keys::kTemperature.
constexpr std::uint8_t kTemperature = 0x02;
constexpr std::uint8_t kReliabilityDegraded = 0x04;
constexpr std::uint8_t kMediaReadOnly = 0x08;
constexpr std::uint8_t kVolatileBackupFailed = 0x10;

// One data unit is 1000 blocks of 512 bytes, which is 512,000 bytes.
constexpr std::uint64_t kBytesPerDataUnit = std::uint64_t{1000} * 512;

}  // namespace

NvmeHealth decodeHealth(const platform::Sector& buffer) {
    const std::span<const std::uint8_t> b(buffer);
    NvmeHealth h;
    h.criticalWarning = u8At(b, 0);
    h.temperatureKelvin = le16(b, 1);
    h.availableSpare = u8At(b, 3);
    h.spareThreshold = u8At(b, 4);
    h.percentUsed = u8At(b, 5);
    for (const auto& c : kCounters) h.*c.member = Counter128{le64(b, c.offset), le64(b, c.offset + 8)};
    return h;
}

std::string_view attributeHealth(std::uint8_t w) {
    // Failed is checked first, so it wins over any warning bit. For example, w = 0x06 also has the
    // temperature bit but gives Failed, while w = 0x20 sets only an uncounted bit and gives
    // Passed.
    if (w & (kReliabilityDegraded | kMediaReadOnly)) return "Failed";
    if (w & (kSpareBelowThreshold | kTemperature | kVolatileBackupFailed)) return "Warning";
    return "Passed";
}

std::uint8_t percentRemaining(std::uint8_t percentUsed) {
    // Example: 30 used gives 70, while 100, 150 or 255 used give 0.
    return percentUsed < 100 ? static_cast<std::uint8_t>(100 - percentUsed) : 0;
}

std::uint64_t dataUnitsToBytes(std::uint64_t dataUnits) {
    // Example: 2 units give 1,024,000 bytes.
    return dataUnits * kBytesPerDataUnit;  // unsigned arithmetic wraps modulo 2^64
}

double kelvinToCelsius(std::uint16_t kelvin) {
    // Example: 300 K gives about 26.85 °C.
    return static_cast<double>(kelvin) + -273.15;
}

void addHealthKeys(Dictionary& out, const NvmeHealth& h) {
    const std::uint8_t w = h.criticalWarning;
    // Each masked value keeps the bit at its own position: w = 0x03 gives lowSpare 1 and overTemp
    // 2.
    const auto masked = [w](std::uint8_t bit) { return Value::u8(static_cast<std::uint8_t>(w & bit)); };
    put(out, keys::kCriticalWarning, Value::u8(w));
    put(out, keys::kLowSpare, masked(kSpareBelowThreshold));
    put(out, keys::kOverTemp, masked(kTemperature));
    put(out, keys::kLowReliability, masked(kReliabilityDegraded));
    put(out, keys::kReadOnly, masked(kMediaReadOnly));
    put(out, keys::kFailedVMBkup, masked(kVolatileBackupFailed));
    put(out, keys::kAttributeHealth, Value(attributeHealth(w)));
    put(out, keys::kAvailableSpare, Value::u8(h.availableSpare));
    put(out, keys::kSpareThreshold, Value::u8(h.spareThreshold));
    put(out, keys::kPercentUsed, Value::u8(h.percentUsed));
    put(out, keys::kPercentRemaining, Value::u8(percentRemaining(h.percentUsed)));
    put(out, keys::kTemperature, Value::u16(h.temperatureKelvin));
    for (const auto& c : kCounters) {
        put(out, c.loKey, Value::u64((h.*c.member).lo));
        put(out, c.hiKey, Value::u64((h.*c.member).hi));
    }
    // Only the low 64-bit halves of the data-unit counters feed the byte totals; the high halves
    // play no part in them.
    put(out, keys::kTotalBytesRead, Value::u64(dataUnitsToBytes(h.dataUnitsRead.lo)));
    put(out, keys::kTotalBytesWritten, Value::u64(dataUnitsToBytes(h.dataUnitsWritten.lo)));
    put(out, keys::kTempOC, Value(kelvinToCelsius(h.temperatureKelvin)));
}

}  // namespace kelvane::driveaccess
