// What arrives over the bus, into the agent: a message body of any signature and contents is
// read into Values, or refused with BusValueError (a type without a Value: structs, file
// descriptors, dictionaries with keys that are not text). Whatever is read must go back on the
// bus and read again as the same Values.
//
// The input is a signature up to the first zero byte, then the bytes the contents are made
// from: numbers in little-endian order, strings and variant signatures as a length byte and
// their bytes, arrays as a count byte and their elements. A signature or contents that D-Bus
// itself would not carry is not a message and is skipped.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/dbus/value_message.h"

// Exported by sdbus-c++ (and declared in its later versions): a message that belongs to no
// bus, for building and reading bodies without a daemon.
namespace sdbus {
PlainMessage createPlainMessage();
}

using namespace kelvane;

namespace {

struct Unbuildable {};

constexpr int kMaximumDepth = 64;  // D-Bus allows 32 nested arrays and 32 nested structs

bool isBasic(char type) {
    return std::string_view("ybnqiuxtdsogh").find(type) != std::string_view::npos;
}

// The end of the complete type that starts at `at`. What D-Bus forbids is no type: an empty
// struct, and a dictionary entry that is not one basic key and one value.
std::size_t completeTypeEnd(std::string_view signature, std::size_t at, int depth = 0) {
    if (at >= signature.size() || depth > kMaximumDepth) throw Unbuildable{};
    const char first = signature[at];
    if (first == 'a') return completeTypeEnd(signature, at + 1, depth + 1);
    if (first != '(' && first != '{') return at + 1;
    const char close = first == '(' ? ')' : '}';
    std::size_t next = at + 1;
    int members = 0;
    while (next < signature.size() && signature[next] != close) {
        next = completeTypeEnd(signature, next, depth + 1);
        ++members;
    }
    if (next >= signature.size() || members == 0) throw Unbuildable{};
    if (first == '{' && (members != 2 || !isBasic(signature[at + 1]))) throw Unbuildable{};
    return next + 1;
}

class BodyWriter {
  public:
    BodyWriter(sdbus::Message& message, fuzz::Slicer& input) : message_(message), input_(input) {}

    // Writes every complete type of `signature`.
    void writeAll(std::string_view signature, int depth) {
        for (std::size_t at = 0; at < signature.size();) at = writeOne(signature, at, depth);
    }

  private:
    template <typename T>
    T number() {
        const std::string bytes = input_.takePadded(sizeof(T));
        T value;
        std::memcpy(&value, bytes.data(), sizeof(T));
        return value;
    }
    std::string counted() { return input_.take(number<std::uint8_t>()); }

    // Writes the complete type at `at` and returns where the next one starts.
    std::size_t writeOne(std::string_view signature, std::size_t at, int depth) {
        if (depth > kMaximumDepth) throw Unbuildable{};
        const std::size_t end = completeTypeEnd(signature, at);
        const std::string_view type = signature.substr(at, end - at);
        switch (type[0]) {
            case 'y':
                message_ << number<std::uint8_t>();
                break;
            case 'b':
                message_ << ((number<std::uint8_t>() & 1) != 0);
                break;
            case 'n':
                message_ << number<std::int16_t>();
                break;
            case 'q':
                message_ << number<std::uint16_t>();
                break;
            case 'i':
                message_ << number<std::int32_t>();
                break;
            case 'u':
                message_ << number<std::uint32_t>();
                break;
            case 'x':
                message_ << number<std::int64_t>();
                break;
            case 't':
                message_ << number<std::uint64_t>();
                break;
            case 'd':
                message_ << number<double>();
                break;
            case 's':
                message_ << counted();
                break;
            case 'o':
                message_ << sdbus::ObjectPath(counted());
                break;
            case 'g':
                message_ << sdbus::Signature(counted());
                break;
            case 'v':
                writeVariant(depth);
                break;
            case 'a':
                writeArray(type.substr(1), depth);
                break;
            case '(':
                message_.openStruct(std::string(type.substr(1, type.size() - 2)));
                writeAll(type.substr(1, type.size() - 2), depth + 1);
                message_.closeStruct();
                break;
            default:
                throw Unbuildable{};  // file descriptors, and what is no type at all
        }
        return end;
    }

    void writeVariant(int depth) {
        const std::string inner = counted();
        if (inner.empty() || completeTypeEnd(inner, 0) != inner.size()) throw Unbuildable{};
        message_.openVariant(inner);
        writeOne(inner, 0, depth + 1);
        message_.closeVariant();
    }

    void writeArray(std::string_view element, int depth) {
        const int count = number<std::uint8_t>() % 8;
        message_.openContainer(std::string(element));
        for (int i = 0; i < count; ++i) {
            if (element[0] == '{') {
                const std::string_view entry = element.substr(1, element.size() - 2);
                message_.openDictEntry(std::string(entry));
                writeAll(entry, depth + 1);
                message_.closeDictEntry();
            } else {
                writeOne(element, 0, depth + 1);
            }
        }
        message_.closeContainer();
    }

    sdbus::Message& message_;
    fuzz::Slicer& input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(text.find('\0'), text.size());
    const std::string signature(text.substr(0, split));
    if (signature.size() > 255) return 0;  // the longest signature D-Bus carries
    fuzz::Slicer contents(data + std::min(split + 1, size), size - std::min(split + 1, size));

    auto message = sdbus::createPlainMessage();
    try {
        BodyWriter(message, contents).writeAll(signature, 0);
        message.seal();
    } catch (const Unbuildable&) {
        return 0;
    } catch (const sdbus::Error&) {
        return 0;  // D-Bus refused to build it, so no peer can send it
    }
    message.rewind(true);
    Array values;
    try {
        values = platform::dbus::readValues(message);
    } catch (const platform::dbus::BusValueError&) {
        return 0;
    }

    auto again = sdbus::createPlainMessage();
    platform::dbus::writeValues(again, values);
    again.seal();
    again.rewind(true);
    const bool comparable = Value(values) == Value(values);  // false when a double is NaN
    if (comparable && !(Value(platform::dbus::readValues(again)) == Value(values))) __builtin_trap();
    return 0;
}
