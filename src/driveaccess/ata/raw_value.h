#pragma once
// The raw value of a SMART attribute as the drive database's formats render it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvane::driveaccess {

// One 12-byte attribute slot of the SMART READ DATA sector.
using AttributeSlot = std::span<const std::uint8_t, 12>;

// `decodeRawAttribute:fmt:`: the raw value of a slot rendered by a format name of the table
// (case-insensitive); any other name decodes as "raw48". At most 127 characters.
std::string decodeRawAttribute(AttributeSlot slot, std::string_view fmt);

// `raw:temp:`: current, minimum, maximum and extra temperature from the six raw bytes r0…r5.
std::array<std::int16_t, 4> rawTemp(std::span<const std::uint8_t, 6> raw);

}  // namespace kelvane::driveaccess
