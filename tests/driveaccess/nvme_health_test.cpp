// The NVMe SMART / Health Information log.

#include <gtest/gtest.h>

#include <cmath>

#include "driveaccess/nvme/nvme_health.h"

namespace kelvane::driveaccess {
namespace {

// Same little-endian writer, over a log sector.
void putLE(platform::Sector& b, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Decodes a sector and adds its keys to a fresh dictionary.
Dictionary healthKeys(const platform::Sector& b) {
    Dictionary d;
    addHealthKeys(d, decodeHealth(b));
    return d;
}

// A warning byte plus the expected masked fields. Each masked field holds its bit's own value: 1,
// 2, 4, 8 or 16.
struct WarningCase {
    std::uint8_t byte;
    std::uint8_t lowSpare, overTemp, lowReliability, readOnly, failedVMBkup;
    const char* health;
};

class NvmeCriticalWarningTest : public testing::TestWithParam<WarningCase> {};

TEST_P(NvmeCriticalWarningTest, MaskedBitsAndAttributeHealth) {
    const auto& c = GetParam();
    platform::Sector b{};
    b[0] = c.byte;
    const auto d = healthKeys(b);
    EXPECT_EQ(d.at("criticalWarning"), Value::u8(c.byte));
    EXPECT_EQ(d.at("lowSpare"), Value::u8(c.lowSpare));
    EXPECT_EQ(d.at("overTemp"), Value::u8(c.overTemp));
    EXPECT_EQ(d.at("lowReliability"), Value::u8(c.lowReliability));
    EXPECT_EQ(d.at("readOnly"), Value::u8(c.readOnly));
    EXPECT_EQ(d.at("failedVMBkup"), Value::u8(c.failedVMBkup));
    EXPECT_EQ(d.at("attributeHealth"), Value(c.health));
}

// Bits 2 and 3 give "Failed", and bits 0, 1 and 4 give "Warning". "Failed" outranks "Warning".
// criticalWarning keeps the whole byte, while bits 5-7 never affect health.
INSTANTIATE_TEST_SUITE_P(
    Cases, NvmeCriticalWarningTest,
    testing::Values(WarningCase{0x00, 0, 0, 0, 0, 0, "Passed"},
                    WarningCase{0x01, 1, 0, 0, 0, 0, "Warning"},   // spare below threshold
                    WarningCase{0x02, 0, 2, 0, 0, 0, "Warning"},   // the masked value 2, not 1
                    WarningCase{0x04, 0, 0, 4, 0, 0, "Failed"},    // reliability degraded
                    WarningCase{0x08, 0, 0, 0, 8, 0, "Failed"},    // media read-only
                    WarningCase{0x10, 0, 0, 0, 0, 16, "Warning"},  // volatile memory backup failed
                    WarningCase{0x20, 0, 0, 0, 0, 0, "Passed"},    // bits 5-7 do not count
                    WarningCase{0xE0, 0, 0, 0, 0, 0, "Passed"},
                    WarningCase{0x09, 1, 0, 0, 8, 0, "Failed"},  // Failed wins over Warning
                    WarningCase{0x13, 1, 2, 0, 0, 16, "Warning"},
                    WarningCase{0xFF, 1, 2, 4, 8, 16, "Failed"}));

// remaining is 100 - used, floored at 0. For example, 97 gives 3 and 150 gives 0.
struct PercentCase {
    std::uint8_t used;
    std::uint8_t remaining;
};

class NvmePercentRemainingTest : public testing::TestWithParam<PercentCase> {};

TEST_P(NvmePercentRemainingTest, NeverNegative) {
    platform::Sector b{};
    b[5] = GetParam().used;
    const auto d = healthKeys(b);
    EXPECT_EQ(d.at("percentUsed"), Value::u8(GetParam().used));
    EXPECT_EQ(d.at("percentRemaining"), Value::u8(GetParam().remaining));
}

INSTANTIATE_TEST_SUITE_P(Cases, NvmePercentRemainingTest,
                         testing::Values(PercentCase{0, 100}, PercentCase{3, 97}, PercentCase{97, 3},
                                         PercentCase{99, 1}, PercentCase{100, 0}, PercentCase{101, 0},
                                         PercentCase{150, 0}, PercentCase{255, 0}));

// Bytes 1-2 hold kelvin. temp_oC is K - 273.15, so 300 gives 26.85 and 0 gives -273.15. 0xFFFF
// stays unsigned as 65535.
TEST(NvmeHealthTest, TemperatureInKelvinAndCelsius) {
    platform::Sector b{};
    putLE(b, 1, 300, 2);
    auto d = healthKeys(b);
    EXPECT_EQ(d.at("temperature"), Value::u16(300));
    // Checks that get<double>() yields a non-null result before it is dereferenced below.
    ASSERT_TRUE(d.at("temp_oC").get<double>());
    EXPECT_NEAR(*d.at("temp_oC").get<double>(), 26.85, 1e-9);

    putLE(b, 1, 0, 2);
    EXPECT_NEAR(*healthKeys(b).at("temp_oC").get<double>(), -273.15, 1e-9);
    putLE(b, 1, 0xFFFF, 2);
    EXPECT_EQ(healthKeys(b).at("temperature"), Value::u16(65535));
}

TEST(NvmeHealthTest, SpareAndThreshold) {
    platform::Sector b{};
    b[3] = 8, b[4] = 10;
    const auto d = healthKeys(b);
    EXPECT_EQ(d.at("availableSpare"), Value::u8(8));
    EXPECT_EQ(d.at("spareThreshold"), Value::u8(10));
}

// `offset` is where a 16-byte counter begins. `lo` and `hi` are the keys for its two 8-byte
// halves.
struct CounterCase {
    std::size_t offset;
    const char* lo;
    const char* hi;
};

class NvmeCounterTest : public testing::TestWithParam<CounterCase> {};

// Bytes 01 to 10 in order show both the byte order and that lo takes bytes N to N+7 while hi takes
// N+8 to N+15.
TEST_P(NvmeCounterTest, LoIsBytesNToN7AndHiN8ToN15) {
    const auto& c = GetParam();
    platform::Sector b{};
    putLE(b, c.offset, 0x0807060504030201ull, 8);
    putLE(b, c.offset + 8, 0x100F0E0D0C0B0A09ull, 8);
    const auto d = healthKeys(b);
    EXPECT_EQ(d.at(c.lo), Value::u64(0x0807060504030201ull));
    EXPECT_EQ(d.at(c.hi), Value::u64(0x100F0E0D0C0B0A09ull));
}

INSTANTIATE_TEST_SUITE_P(Cases, NvmeCounterTest,
                         testing::Values(CounterCase{32, "dataUnitsReadLo", "dataUnitsReadHi"},
                                         CounterCase{48, "dataUnitsWriteLo", "dataUnitsWriteHi"},
                                         CounterCase{64, "hostReadsLo", "hostReadsHi"},
                                         CounterCase{80, "hostWritesLo", "hostWritesHi"},
                                         CounterCase{96, "controllerBusyLo", "controllerBusyHi"},
                                         CounterCase{112, "powerCyclesLo", "powerCyclesHi"},
                                         CounterCase{128, "powerOnHoursLo", "powerOnHoursHi"},
                                         CounterCase{144, "unsafeShutdownsLo", "unsafeShutdownsHi"},
                                         CounterCase{160, "mediaErrorsLo", "mediaErrorsHi"},
                                         CounterCase{176, "lifetimeErrorsLo", "lifetimeErrorsHi"}));

struct BytesCase {
    std::uint64_t unitsLo;
    std::uint64_t unitsHi;
    std::uint64_t bytes;
};

class NvmeTotalBytesTest : public testing::TestWithParam<BytesCase> {};

// Read and written get the same units, so one case checks both totals.
TEST_P(NvmeTotalBytesTest, LowHalfTimes512000WrappingModulo2To64) {
    const auto& c = GetParam();
    platform::Sector b{};
    putLE(b, 32, c.unitsLo, 8), putLE(b, 40, c.unitsHi, 8);
    putLE(b, 48, c.unitsLo, 8), putLE(b, 56, c.unitsHi, 8);
    const auto d = healthKeys(b);
    EXPECT_EQ(d.at("totalBytesRead"), Value::u64(c.bytes));
    EXPECT_EQ(d.at("totalBytesWritten"), Value::u64(c.bytes));
}

// 36028797018964 × 512000 = 2^64 + 16384. The all-ones count is -1 modulo 2^64, so its product is
// -512000.
INSTANTIATE_TEST_SUITE_P(Cases, NvmeTotalBytesTest,
                         testing::Values(BytesCase{0, 0, 0}, BytesCase{1, 0, 512000},
                                         BytesCase{48213337, 0, 48213337ull * 512000},
                                         BytesCase{1, 7, 512000},  // the high half plays no part
                                         // 2^64 / 512000 rounded up: the first count whose product wraps.
                                         BytesCase{36028797018964ull, 0, 16384},
                                         BytesCase{0xFFFFFFFFFFFFFFFFull, 0, 0ull - 512000}));

// Even an all-zero log yields every key with its fixed type.
TEST(NvmeHealthTest, NumberTypes) {
    const auto d = healthKeys(platform::Sector{});
    for (auto key : {"criticalWarning", "lowSpare", "overTemp", "lowReliability", "readOnly", "failedVMBkup",
                     "availableSpare", "spareThreshold", "percentUsed", "percentRemaining"})
        EXPECT_EQ(d.at(key).type(), Value::Type::U8) << key;
    EXPECT_EQ(d.at("temperature").type(), Value::Type::U16);
    for (auto key : {"dataUnitsReadLo", "lifetimeErrorsHi", "totalBytesRead", "totalBytesWritten"})
        EXPECT_EQ(d.at(key).type(), Value::Type::U64) << key;
    EXPECT_EQ(d.at("temp_oC").type(), Value::Type::Double);
    EXPECT_EQ(d.at("attributeHealth").type(), Value::Type::String);
    EXPECT_EQ(d.size(), 35u);  // 12 single values, 10 counters × 2, 3 derived
}

}  // namespace
}  // namespace kelvane::driveaccess
