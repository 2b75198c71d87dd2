#pragma once
// The SMART attribute table of a drive, named by the drive database.

#include <optional>
#include <string>

#include "driveaccess/ata/attribute.h"
#include "driveaccess/ata/raw_value.h"
#include "drivedb/drive_lookup.h"
#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// `attributesModel:firmware:`: the 11-key attribute result from the SMART data and
// thresholds sectors. Looks the drive up once; names and formats come from the entry's
// "attribDict", then the default entry's, then "Unknown" / "raw48".
Dictionary attributesModel(const platform::Sector& smartData, const platform::Sector& smartThresh,
                           drivedb::DriveLookup& database, const std::optional<std::string>& model,
                           const std::optional<std::string>& firmware);

}  // namespace kelvane::driveaccess
