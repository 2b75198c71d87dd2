#pragma once
// The NVMe SMART / Health Information log page (log identifier 02h, 512 bytes).

#include <cstdint>
#include <string_view>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// A 128-bit counter of the health log, as its two little-endian 64-bit halves.
struct Counter128 {
    std::uint64_t lo = 0;  // bytes n .. n+7
    std::uint64_t hi = 0;  // bytes n+8 .. n+15
    friend bool operator==(const Counter128&, const Counter128&) = default;
};

struct NvmeHealth {
    std::uint8_t criticalWarning = 0;     // byte 0
    std::uint16_t temperatureKelvin = 0;  // 1-2
    std::uint8_t availableSpare = 0;      // 3
    std::uint8_t spareThreshold = 0;      // 4
    std::uint8_t percentUsed = 0;         // 5
    Counter128 dataUnitsRead;             // 32-47
    Counter128 dataUnitsWritten;          // 48-63
    Counter128 hostReads;                 // 64-79
    Counter128 hostWrites;                // 80-95
    Counter128 controllerBusy;            // 96-111
    Counter128 powerCycles;               // 112-127
    Counter128 powerOnHours;              // 128-143
    Counter128 unsafeShutdowns;           // 144-159
    Counter128 mediaErrors;               // 160-175
    Counter128 lifetimeErrors;            // 176-191
};

NvmeHealth decodeHealth(const platform::Sector& health);

// "attributeHealth" for a critical-warning byte: "Failed" for bit 2 or 3, else "Warning" for
// bit 0, 1 or 4, else "Passed"; bits 5-7 do not count.
std::string_view attributeHealth(std::uint8_t criticalWarning);

// "percentRemaining": 100 minus the percentage used, 0 when that is not above 0 (never negative).
std::uint8_t percentRemaining(std::uint8_t percentUsed);

// Bytes in `dataUnits` data units (one unit is 1000 blocks of 512 bytes), modulo 2^64.
std::uint64_t dataUnitsToBytes(std::uint64_t dataUnits);

// "temp_oC": the kelvin value plus -273.15.
double kelvinToCelsius(std::uint16_t kelvin);

// Adds the health-log keys. Number types: the bytes and their masked bits u8 (the masked value,
// so "overTemp" is 0 or 2), "percentRemaining" u8 (it never leaves 0..100), "temperature" u16,
// every Lo/Hi half and "totalBytes…" u64, "temp_oC" double.
void addHealthKeys(Dictionary& out, const NvmeHealth& health);

}  // namespace kelvane::driveaccess
