#pragma once
// The SMART attribute table and the raw-value formats of the drive database.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "drivedb/drive_lookup.h"
#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// One 12-byte attribute slot of the SMART READ DATA sector.
using AttributeSlot = std::span<const std::uint8_t, 12>;

// `attributesModel:firmware:`: the 11-key attribute result from the SMART data and
// thresholds sectors. Looks the drive up once; names and formats come from the entry's
// "attribDict", then the default entry's, then "Unknown" / "raw48".
Dictionary attributesModel(const platform::Sector& smartData, const platform::Sector& smartThresh,
                           drivedb::DriveLookup& database, const std::optional<std::string>& model,
                           const std::optional<std::string>& firmware);

// `decodeRawAttribute:fmt:`: the raw value of a slot rendered by a format name of the table
// (case-insensitive); any other name decodes as "raw48". At most 127 characters.
std::string decodeRawAttribute(AttributeSlot slot, std::string_view fmt);

// `raw:temp:`: current, minimum, maximum and extra temperature from the six raw bytes r0…r5.
std::array<std::int16_t, 4> rawTemp(std::span<const std::uint8_t, 6> raw);

}  // namespace kelvane::driveaccess
