#pragma once
// Values on the bus: a Value goes into a D-Bus message with the type its width and sign name
// (u16 as "q", i64 as "x", …), dictionaries as "a{sv}" and arrays as "av" (but an array of u8
// only, a buffer of bytes, as "ay"), so a record read back equals the one sent, type for type.
//
// Two D-Bus types have no Value of their own: an i16 ("n") reads as an i32 and a float goes out
// as a double ("d"). Object paths and signatures read as text. A dictionary whose keys are not
// text, a struct and a file descriptor have no Value and are refused with BusValueError.

#include <stdexcept>
#include <string>

#include "foundation/value.h"

namespace sdbus {
class Message;
}

namespace kelvane::platform::dbus {

class BusValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The D-Bus signature of one value: "b", "y", "q", "u", "t", "i", "x", "d", "s", "a{sv}", "av", "ay".
// A null value has none on the bus; it is sent as an empty dictionary.
std::string signatureOf(const Value& value);
// The signature of a whole argument list.
std::string signatureOf(const Array& arguments);

// Appends the value at the message's current position.
void writeValue(sdbus::Message& message, const Value& value);
void writeValues(sdbus::Message& message, const Array& values);

// Reads every remaining argument of the message (BusValueError for a type without a Value).
Array readValues(sdbus::Message& message);

}  // namespace kelvane::platform::dbus
