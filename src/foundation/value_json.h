#pragma once
// JSON in and out for Value. Plain JSON loses integer widths: numbers read back as i64 (or u64
// above its range) and double. Fixtures that need a width write it as {"$u16": 3} ("typed JSON").

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/value.h"

namespace kelvane {

// Arrays and objects nested deeper than this are refused wherever outside JSON is read: every
// walk over a document recurses once per level, and a file nested a few thousand levels deep
// would overflow the stack. Real fixtures, settings and drive tables stay under twenty.
inline constexpr int kMaxJsonDepth = 128;

class JsonTooDeep : public std::invalid_argument {
  public:
    JsonTooDeep();  // "nested more than 128 levels deep"
};

// nlohmann::json::parse with the depth limit: throws JsonTooDeep, or nlohmann's parse_error.
nlohmann::json parseJson(std::istream& in);
nlohmann::json parseJson(std::string_view text);

nlohmann::json toJson(const Value& v);
Value fromJson(const nlohmann::json& j);

// Like fromJson, but an object with the single key "$u8", "$u16", "$u32", "$u64", "$i32", "$i64",
// "$float" or "$double" becomes a number of that width. Throws std::invalid_argument on a value
// that does not fit its declared width. Both throw JsonTooDeep on a document nested deeper
// than kMaxJsonDepth.
Value fromTypedJson(const nlohmann::json& j);

// The inverse of fromTypedJson: every number that plain JSON would read back with another width
// carries its "$…" tag, so a value survives a round trip through a file unchanged.
nlohmann::json toTypedJson(const Value& v);

// Text rendering. Invalid UTF-8 in strings is replaced, never emitted. indent < 0: one line.
std::string toJsonText(const Value& v, int indent = 2);

}  // namespace kelvane
