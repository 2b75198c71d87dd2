#pragma once
// printf-style formatting with Foundation's "%@" (stringWithFormat:), over Values, so the
// system's message and path templates ("AGT download SMART database error(%ld) %@",
// "%@ (Revision %@)", "SMARTdata_%@_%@.csv") stay in the code in their own form, byte for byte.
//
// Supported: %@ %d %i %u %o %x %X %c %C %s %S %f %F %e %E %g %G %a %A %p %D %U %O and %%, with
// positional arguments ("%2$@"), flags (- + space # 0), width and precision (digits or "*"),
// and the length modifiers hh h l ll q L z t j.
//
// Never fails and never reads past its arguments. Where the format and the arguments
// disagree it renders something sane instead of C's undefined behaviour:
// - a missing argument renders as "(null)", as Foundation renders a nil object; extra
//   arguments are ignored;
// - %d and friends take any number (floating point is truncated toward zero, bool is 0/1) and
//   decimal text; %f and friends take any number and decimal text; anything else given to a
//   numeric conversion renders as its %@ description, padded to the width;
// - an unsigned conversion (%u %x %o) of a negative number shows it in two's complement of
//   the width its length modifier names (%x: 32 bits, %hhx: 8, %lx/%llx: 64), as C would;
//   a signed conversion never truncates (a 64-bit value given to %d prints whole);
// - an unknown conversion, or a "%" at the end, is copied to the output as written;
// - widths and precisions are capped at 1024.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace kelvane::text {

std::string format(std::string_view fmt, std::span<const Value> args);
std::string format(std::string_view fmt, std::initializer_list<Value> args);
inline std::string format(std::string_view fmt) {
    return format(fmt, std::span<const Value>{});
}

// What "%@" shows for a value (NSObject description): text as it is, integers in decimal,
// floating point in the shortest form that reads back the same ("0.1", "2.5", "1e+20"),
// bool as "1"/"0", null as "(null)", arrays and dictionaries as one-line JSON.
std::string describe(const Value& value);

}  // namespace kelvane::text
