#pragma once
// The life rule: which attribute of a drive's "vsaDict" tells its life remaining, and the
// percentage it gives.
//
// Life attributes (number and whole lower-cased "attributeName"):
//   6    "percentleft"                        only for drives whose registry entry or a parent
//                                             carries "NVMe SMART Capable" (whatever its value)
//   173  "erase count", "average erase count", "average pe cycles tlc",
//        "maximum average erase count", "average block-erase count",
//        "average write/erase count", "wear leveling count", "unknown"
//   177  "wear leveling count"
//   167  "average erase count", "unknown"
//   231  "ssd life left"
// When several qualify the first of 6, 173, 177, 167, 231 wins. With its normalised value v
// and threshold t, the life is v / 2 (fraction dropped) when t >= 100 or v > 100, else v; it
// is not limited to 100.

#include <cstdint>
#include <optional>

#include "foundation/value.h"

namespace kelvane::agent {

// nullopt when no attribute qualifies (the record then has no "Drive LifeRemaining").
std::optional<std::int64_t> lifeRemaining(const Dictionary& vsaDict, bool hasNvmeSmartCapableProperty);

}  // namespace kelvane::agent
