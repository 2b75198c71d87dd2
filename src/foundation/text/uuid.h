#pragma once
// Globally unique identifiers as text: random (version 4) UUIDs in the upper-case 8-4-4-4-12 form.

#include <string>

namespace kelvane::text {

std::string newUuidString();

}  // namespace kelvane::text
