// NVMe power state descriptors, states 0 to "npss", never past the table.

#include <gtest/gtest.h>

#include "driveaccess/nvme/nvme_power_states.h"

namespace kelvane::driveaccess {
namespace {

// Checks how powerStates turns the power state descriptor table of an identify buffer into an
// Array with one dictionary per state. Each test fills descriptors with putLE, which stores the
// low "width" bytes of a value little-endian at an offset. It then calls powerStates with an npss
// value and compares keys such as mp, mps, nops and the latency fields. Descriptor i starts at
// 2048 + 32 * i. Bit 0 of its byte 3 picks the power scale and bit 1 sets nops inversely. The
// state count is npss + 1, capped at 32.
void putLE(platform::NvmeIdentifyBuffer& b, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Takes element i of the result and dereferences its dictionary() pointer, so each element used
// must hold a dictionary.
const Dictionary& state(const Array& states, std::size_t i) {
    return *states.at(i).dictionary();
}

// Byte 3 = 0x03 sets both low bits: bit 0 picks the 0.0001 scale and bit 1 gives nops 0, so mp =
// 2500 * 0.0001 = 0.25. The latencies are four-byte little-endian fields at offsets 4 and 8, and
// bytes 12 to 15 map one byte to each key.
TEST(NvmePowerStatesTest, NpssZeroGivesOneStateAndByte3Of0x03) {
    platform::NvmeIdentifyBuffer b{};
    putLE(b, 2048, 2500, 2);
    b[2048 + 3] = 0x03;
    putLE(b, 2048 + 4, 5, 4);
    putLE(b, 2048 + 8, 7, 4);
    b[2048 + 12] = 0xE1, b[2048 + 13] = 0xE2, b[2048 + 14] = 0xE3, b[2048 + 15] = 0xE4;  // whole bytes
    // npss 0 still yields one state, state 0.
    const Array states = powerStates(b, 0);
    ASSERT_EQ(states.size(), 1u);
    const Dictionary want{
        {"state", Value::u32(0)}, {"mp", Value(2500 * 0.0001f)}, {"mps", Value(0.0001f)},
        {"nops", Value::u8(0)},   {"enlat", Value::u32(5)},      {"exlat", Value::u32(7)},
        {"rrt", Value::u8(0xE1)}, {"rrl", Value::u8(0xE2)},      {"rwt", Value::u8(0xE3)},
        {"rwl", Value::u8(0xE4)},
    };
    EXPECT_EQ(state(states, 0), want);
    // Checked apart from the dictionary comparison so the float product is pinned to 0.25 within a
    // tolerance, not only to the same float expression.
    EXPECT_NEAR(*state(states, 0).at("mp").get<float>(), 0.25f, 1e-6);
}

// One row of the table below: a byte 3 value and the scale and nops it should produce.
struct ScaleCase {
    std::uint8_t byte3;
    float mps;
    std::uint8_t nops;
};

class NvmePowerStateFlagsTest : public testing::TestWithParam<ScaleCase> {};

// With power 800 the expected mp is 800 times the chosen scale: 8.0 at 0.01, 0.08 at 0.0001.
TEST_P(NvmePowerStateFlagsTest, ScaleAndInverseOfNonOperationalBit) {
    platform::NvmeIdentifyBuffer b{};
    putLE(b, 2048, 800, 2);
    b[2048 + 3] = GetParam().byte3;
    const Array states = powerStates(b, 0);
    const auto& s = state(states, 0);
    EXPECT_EQ(s.at("mps"), Value(GetParam().mps));
    EXPECT_EQ(s.at("nops"), Value::u8(GetParam().nops));
    EXPECT_EQ(s.at("mp"), Value(800.0f * GetParam().mps));
}

// Only bits 0 and 1 of byte 3 count. 0xFC and 0xFE clear bit 0 like 0x00 and 0x02, so they get the
// 0.01 scale, and bit 1 alone decides nops (clear gives 1, set gives 0).
INSTANTIATE_TEST_SUITE_P(Cases, NvmePowerStateFlagsTest,
                         testing::Values(ScaleCase{0x00, 0.01f, 1}, ScaleCase{0x01, 0.0001f, 1},
                                         ScaleCase{0x02, 0.01f, 0}, ScaleCase{0x03, 0.0001f, 0},
                                         ScaleCase{0xFC, 0.01f, 1},
                                         ScaleCase{0xFE, 0.01f, 0}));  // other bits play no part

TEST(NvmePowerStatesTest, EveryStateReadsItsOwnDescriptor) {
    platform::NvmeIdentifyBuffer b{};
    // Descriptors are 32 bytes apart, so state i's power lands at 2048 + 32 * i.
    for (int i = 0; i < 5; ++i) putLE(b, 2048 + 32 * i, 100 * (i + 1), 2);
    // npss 4 asks for states 0 through 4.
    const Array states = powerStates(b, 4);
    ASSERT_EQ(states.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(state(states, i).at("state"), Value::u32(i));
        // Byte 3 is left zero, so each state uses the 0.01 scale, e.g. state 4: 500 * 0.01 = 5.
        EXPECT_EQ(state(states, i).at("mp"), Value(static_cast<float>(100 * (i + 1)) * 0.01f));
    }
}

struct CountCase {
    std::uint8_t npss;
    std::size_t states;
};

class NvmePowerStateCountTest : public testing::TestWithParam<CountCase> {};

// The cap: at most the 32 descriptors of the table (bytes 2048-3071), whatever "npss" says.
TEST_P(NvmePowerStateCountTest, StopsAtThirtyTwoStates) {
    platform::NvmeIdentifyBuffer b{};
    b.back() = 0xFF;  // vendor-specific bytes past the table are never read as a descriptor
    const Array states = powerStates(b, GetParam().npss);
    EXPECT_EQ(states.size(), GetParam().states);
    // The last state's index is one less than the count, e.g. 31 when npss is 40 and the list
    // stops at 32 entries; this also relies on the list never being empty.
    EXPECT_EQ(state(states, states.size() - 1).at("state"),
              Value::u32(static_cast<std::uint32_t>(states.size() - 1)));
}

// Below the cap the count is npss + 1 (0 → 1, 30 → 31, 31 → 32); from npss 31 upward it stays at
// 32.
INSTANTIATE_TEST_SUITE_P(Cases, NvmePowerStateCountTest,
                         testing::Values(CountCase{0, 1}, CountCase{4, 5}, CountCase{30, 31},
                                         CountCase{31, 32}, CountCase{32, 32}, CountCase{40, 32},
                                         CountCase{255, 32}));

}  // namespace
}  // namespace kelvane::driveaccess
