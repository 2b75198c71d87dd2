/*
 * Turns the identify structure's power state descriptor table into the powerStates array.
 * powerStateCount caps how many descriptors are read. powerStates reads each 32-byte descriptor at
 * its fixed offset and converts its fields. The static_assert ties that cap to the buffer size, so
 * a larger kMaxPowerStates or table offset fails to compile rather than indexing past the buffer.
 */
#include "driveaccess/nvme/nvme_power_states.h"

#include <algorithm>
#include <span>

#include "driveaccess/nvme/nvme_bytes.h"
#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_keys.h"

namespace kelvane::driveaccess {

using namespace nvme_bytes;
namespace keys = nvme_keys;

static_assert(kPowerStateTableOffset + kMaxPowerStates * kPowerStateDescriptorSize <=
                  std::tuple_size_v<platform::NvmeIdentifyBuffer>,
              "the last descriptor read must end inside the identify buffer");

// npss counts from zero, so 0 means one state, while 255 would mean 256 and is cut to 32.
int powerStateCount(std::uint8_t npss) {
    return std::min(int{npss} + 1, kMaxPowerStates);
}

Array powerStates(const platform::NvmeIdentifyBuffer& identify, std::uint8_t npss) {
    Array states;
    const int count = powerStateCount(npss);
    for (int i = 0; i < count; ++i) {
        const auto d = std::span<const std::uint8_t>(identify).subspan(
            kPowerStateTableOffset + static_cast<std::size_t>(i) * kPowerStateDescriptorSize,
            kPowerStateDescriptorSize);
        const std::uint8_t flags = d[3];
        // Descriptor byte 3 bit 0 picks the scale of the max power field: set means 0.0001 W units
        // and clear means 0.01 W. Example: a field of 2500 gives 25.0 W with the bit clear and
        // 0.25 W with it set.
        const float mps = (flags & 0x01) ? 0.0001f : 0.01f;
        const float mp = static_cast<float>(le16(d, 0)) * mps;
        Dictionary state;
        put(state, keys::kState, Value::u32(static_cast<std::uint32_t>(i)));
        put(state, keys::kMp, Value(mp));
        put(state, keys::kMps, Value(mps));
        // Bit 1 set marks a non-operational state, so nops is 1 only when that bit is clear.
        put(state, keys::kNops, Value::u8((flags & 0x02) ? 0 : 1));
        // Entry and exit latencies are the raw 32-bit fields at descriptor bytes 4 and 8, stored
        // unscaled.
        put(state, keys::kEnlat, Value::u32(le32(d, 4)));
        put(state, keys::kExlat, Value::u32(le32(d, 8)));
        put(state, keys::kRrt, Value::u8(d[12]));
        put(state, keys::kRrl, Value::u8(d[13]));
        put(state, keys::kRwt, Value::u8(d[14]));
        put(state, keys::kRwl, Value::u8(d[15]));
        states.emplace_back(std::move(state));
    }
    return states;
}

}  // namespace kelvane::driveaccess
