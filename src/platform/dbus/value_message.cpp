/*
 * Turns Values into D-Bus message arguments and back. Top-level values go as plain arguments of
 * their own type (writeValue, writeValues, readValues). Anything inside a dictionary or a non-byte
 * array is wrapped in a variant carrying its signature from signatureOf, so the reader finds each
 * member's type with peekType and rebuilds the same Value. Reading walks the message recursively
 * through readOne, which picks scalars, variants, arrays or dictionaries by the first signature
 * character.
 */
#include "platform/dbus/value_message.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>

namespace kelvane::platform::dbus {

namespace {

constexpr const char* kDictionary = "a{sv}";
constexpr const char* kArray = "av";

// Inside "a{sv}" and "av" every member is a variant holding the member's own type.
void writeVariant(sdbus::Message& message, const Value& value);

// Writes an "a{sv}" body with one dict entry per key, holding the key as text and the member as a
// variant; an empty dictionary writes an empty container.
void writeDictionary(sdbus::Message& message, const Dictionary& dictionary) {
    message.openContainer("{sv}");
    for (const auto& [key, member] : dictionary) {
        message.openDictEntry("sv");
        message << key;
        writeVariant(message, member);
        message.closeDictEntry();
    }
    message.closeContainer();
}

// A buffer (every element a u8: a sector, a log page) goes as "ay", as D-Bus carries bytes; it
// reads back as the same array of u8.
bool isByteArray(const Array& array) {
    // An empty array is not treated as a buffer, so it goes as an empty "av".
    return !array.empty() && std::all_of(array.begin(), array.end(),
                                         [](const Value& v) { return v.type() == Value::Type::U8; });
}

void writeArray(sdbus::Message& message, const Array& array) {
    if (isByteArray(array)) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(array.size());
        for (const auto& element : array) bytes.push_back(*element.get<std::uint8_t>());
        message << bytes;
        return;
    }
    message.openContainer("v");
    for (const auto& element : array) writeVariant(message, element);
    message.closeContainer();
}

// Writes a value with no variant wrapper. Its D-Bus type has to match what signatureOf gives for
// it, because writeVariant opens the variant with that signature before calling this.
void writePlain(sdbus::Message& message, const Value& value) {
    using T = Value::Type;
    switch (value.type()) {
        case T::Null:
            // Null reads back as an empty Dictionary, not as Null.
            writeDictionary(message, {});
            break;
        case T::Bool:
            message << *value.get<bool>();
            break;
        case T::U8:
            message << *value.get<std::uint8_t>();
            break;
        case T::U16:
            message << *value.get<std::uint16_t>();
            break;
        case T::U32:
            message << *value.get<std::uint32_t>();
            break;
        case T::U64:
            message << *value.get<std::uint64_t>();
            break;
        case T::I32:
            message << *value.get<std::int32_t>();
            break;
        case T::I64:
            message << *value.get<std::int64_t>();
            break;
        case T::Float:
            // Reads back as a Double, not a Float.
            message << static_cast<double>(*value.get<float>());
            break;
        case T::Double:
            message << *value.get<double>();
            break;
        case T::String:
            message << *value.string();
            break;
        case T::Array:
            writeArray(message, *value.array());
            break;
        case T::Dictionary:
            writeDictionary(message, *value.dictionary());
            break;
    }
}

template <typename T>
Value readScalar(sdbus::Message& message) {
    T item{};
    message >> item;
    return Value(item);
}

// peekType leaves the type empty, or with a NUL first character, once no argument is left in the
// current container or message.
bool atEnd(const std::string& type) {
    return type.empty() || type[0] == '\0';
}

Value readOne(sdbus::Message& message, const std::string& type, const std::string& contents);

Value readVariant(sdbus::Message& message, const std::string& contents) {
    message.enterVariant(contents);
    std::string type, inner;
    message.peekType(type, inner);
    Value value = readOne(message, type, inner);
    message.exitVariant();
    return value;
}

Value readDictionary(sdbus::Message& message, const std::string& contents) {
    // contents is "{K V}"; only text keys make a Dictionary.
    const std::string entry = contents.substr(1, contents.size() - 2);
    if (entry.empty() || (entry[0] != 's' && entry[0] != 'o' && entry[0] != 'g'))
        throw BusValueError("a dictionary with keys of type '" + entry.substr(0, 1) + "' has no value here");
    Dictionary dictionary;
    message.enterContainer(contents);
    while (message.enterDictEntry(entry)) {
        std::string keyType, keyContents;
        message.peekType(keyType, keyContents);
        Value key = readOne(message, keyType, keyContents);
        std::string type, inner;
        message.peekType(type, inner);
        // A key seen twice keeps the last value read.
        dictionary.insert_or_assign(key.stringOr(), readOne(message, type, inner));
        message.exitDictEntry();
    }
    // The loop ends when enterDictEntry fails at the container's end, which leaves the message
    // flagged. clearFlags resets that flag so exitContainer and later reads work.
    message.clearFlags();
    message.exitContainer();
    return Value(std::move(dictionary));
}

Value readArray(sdbus::Message& message, const std::string& contents) {
    // An element signature starting with '{' means a dict ("a{..}"), which becomes a Dictionary
    // instead of an Array.
    if (!contents.empty() && contents[0] == '{') return readDictionary(message, contents);
    Array array;
    message.enterContainer(contents);
    for (;;) {
        std::string type, inner;
        message.peekType(type, inner);
        if (atEnd(type)) break;
        array.push_back(readOne(message, type, inner));
    }
    message.exitContainer();
    return Value(std::move(array));
}

Value readOne(sdbus::Message& message, const std::string& type, const std::string& contents) {
    switch (type.empty() ? '\0' : type[0]) {
        case 'b':
            return readScalar<bool>(message);
        case 'y':
            return readScalar<std::uint8_t>(message);
        case 'n': {
            std::int16_t item = 0;
            message >> item;
            // Sending the value back then uses "i", not "n": -5 goes out as an I32.
            return Value(static_cast<std::int32_t>(item));
        }
        case 'q':
            return readScalar<std::uint16_t>(message);
        case 'i':
            return readScalar<std::int32_t>(message);
        case 'u':
            return readScalar<std::uint32_t>(message);
        case 'x':
            return readScalar<std::int64_t>(message);
        case 't':
            return readScalar<std::uint64_t>(message);
        case 'd':
            return readScalar<double>(message);
        case 's':
            return readScalar<std::string>(message);
        case 'o': {
            sdbus::ObjectPath path;
            message >> path;
            return Value(static_cast<std::string>(path));
        }
        case 'g': {
            sdbus::Signature signature;
            message >> signature;
            return Value(static_cast<std::string>(signature));
        }
        case 'v':
            return readVariant(message, contents);
        case 'a':
            return readArray(message, contents);
        // Structs, file descriptors and any other type without a Value end the read with
        // BusValueError.
        default:
            throw BusValueError("the D-Bus type '" + type + "' has no value here");
    }
}

void writeVariant(sdbus::Message& message, const Value& value) {
    message.openVariant(signatureOf(value));
    writePlain(message, value);
    message.closeVariant();
}

}  // namespace

std::string signatureOf(const Value& value) {
    using T = Value::Type;
    switch (value.type()) {
        case T::Bool:
            return "b";
        case T::U8:
            return "y";
        case T::U16:
            return "q";
        case T::U32:
            return "u";
        case T::U64:
            return "t";
        case T::I32:
            return "i";
        case T::I64:
            return "x";
        case T::Float:
        case T::Double:
            return "d";
        case T::String:
            return "s";
        case T::Array:
            // Null and Dictionary share "a{sv}". An array is "ay" only when it is non-empty and
            // every element is U8.
            return isByteArray(*value.array()) ? "ay" : kArray;
        case T::Null:
        case T::Dictionary:
            return kDictionary;
    }
    return kDictionary;
}

std::string signatureOf(const Array& arguments) {
    std::string signature;
    // Concatenates each argument's signature: [U32 5, String "x"] gives "us".
    for (const auto& argument : arguments) signature += signatureOf(argument);
    return signature;
}

void writeValue(sdbus::Message& message, const Value& value) {
    // Top-level arguments are written plain, without a variant, unlike dictionary and array
    // members.
    writePlain(message, value);
}

void writeValues(sdbus::Message& message, const Array& values) {
    for (const auto& value : values) writePlain(message, value);
}

Array readValues(sdbus::Message& message) {
    Array values;
    for (;;) {
        std::string type, contents;
        message.peekType(type, contents);
        // Reads from the current position to the end of the message; an empty message gives an
        // empty Array.
        if (atEnd(type)) return values;
        values.push_back(readOne(message, type, contents));
    }
}

}  // namespace kelvane::platform::dbus
