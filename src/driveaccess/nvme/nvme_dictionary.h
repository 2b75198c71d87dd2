#pragma once
// Setting a key of the result dictionary from one of the key constants.

#include <string>
#include <string_view>
#include <utility>

#include "foundation/value.h"

namespace kelvane::driveaccess {

inline void put(Dictionary& out, std::string_view key, Value value) {
    out.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace kelvane::driveaccess
