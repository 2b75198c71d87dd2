#pragma once
// The literal beginnings a model pattern demands of every text it matches whole, so that a lookup
// can pass over most entries of the drive database without compiling their patterns: a drive
// model is tried against some seven hundred patterns, and a model that no entry knows would
// otherwise compile every one of them.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::drivedb {

// The texts one of which begins every whole match of the ICU pattern: one per alternative of the
// pattern's top level, each the plain characters the alternative starts with (a character a
// quantifier follows does not count). Empty when the pattern allows no such statement (an
// alternative that starts with a group, a class, an escape or an anchor; \Q…\E; unbalanced
// brackets): the pattern must then be tried on every text.
std::vector<std::string> literalPrefixes(std::string_view pattern);

}  // namespace kelvane::drivedb
