#pragma once
// JSON in and out for Value. Plain JSON loses integer widths: numbers read back as i64 (or u64
// above its range) and double. Fixtures that need a width write it as {"$u16": 3} ("typed JSON").

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/value.h"

namespace kelvane {

nlohmann::json toJson(const Value& v);
Value fromJson(const nlohmann::json& j);

// Like fromJson, but an object with the single key "$u8", "$u16", "$u32", "$u64", "$i32", "$i64",
// "$float" or "$double" becomes a number of that width. Throws std::invalid_argument on a value
// that does not fit its declared width.
Value fromTypedJson(const nlohmann::json& j);

// The inverse of fromTypedJson: every number that plain JSON would read back with another width
// carries its "$…" tag, so a value survives a round trip through a file unchanged.
nlohmann::json toTypedJson(const Value& v);

// Text rendering. Invalid UTF-8 in strings is replaced, never emitted. indent < 0: one line.
std::string toJsonText(const Value& v, int indent = 2);

}  // namespace kelvane
