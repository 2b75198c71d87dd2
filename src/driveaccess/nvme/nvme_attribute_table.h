#pragma once
// "vsaDict": the NVMe health values as 16 rows in the shape of the ATA attribute table, so
// that the life rule and the history treat NVMe drives like ATA.

#include "foundation/value.h"

namespace kelvane::driveaccess {

// The 16 rows keyed by their "ID" text, built from the health-log keys already in
// `health` (the result dictionary). Every row has "ID", "attributeName", "value" (text),
// "threshold" "0", "raw" (the very number of the source key, type included), "rawValue" "0"
// and "fmt" "". Only rows "5" and "6" carry a "value" other than "0".
Dictionary nvmeAttributeTable(const Dictionary& health);

}  // namespace kelvane::driveaccess
