#pragma once
// A property-list value: what crosses every edge of the system (IPC replies, the widget file,
// the history CSV, the probe's JSON). Integers remember their width and signedness because
// consumers and the IPC encoding depend on it.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane {

// The kinds of value (Value::Type), declared outside Value and ahead of the container types
// below, so that the kinds "Array" and "Dictionary" shadow no type of the same name.
enum class ValueType { Null, Bool, U8, U16, U32, U64, I32, I64, Float, Double, String, Array, Dictionary };

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

class Value {
  public:
    using Type = ValueType;

    Value() = default;
    Value(bool b) : data_(b) {}
    Value(std::uint8_t v) : data_(v) {}
    Value(std::uint16_t v) : data_(v) {}
    Value(std::uint32_t v) : data_(v) {}
    Value(std::uint64_t v) : data_(v) {}
    Value(std::int32_t v) : data_(v) {}
    Value(std::int64_t v) : data_(v) {}
    Value(long long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(unsigned long long v) : data_(static_cast<std::uint64_t>(v)) {}
    Value(float v) : data_(v) {}
    Value(double v) : data_(v) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(kelvane::Array a) : data_(std::move(a)) {}
    Value(kelvane::Dictionary d) : data_(std::move(d)) {}

    // Explicitly typed constructors, for call sites where the width is the point.
    static Value u8(std::uint8_t v) { return Value(v); }
    static Value u16(std::uint16_t v) { return Value(v); }
    static Value u32(std::uint32_t v) { return Value(v); }
    static Value u64(std::uint64_t v) { return Value(v); }
    static Value i32(std::int32_t v) { return Value(v); }
    static Value i64(std::int64_t v) { return Value(v); }

    Type type() const { return static_cast<Type>(data_.index()); }
    static std::string_view typeName(Type t);

    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const;
    bool isNumber() const;  // bool, integers and floating point: what a property list calls a number
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Numeric views; a number of any width converts, anything else yields the fallback.
    // Decimal text is read as an integer too, the way the readers of attribute tables expect.
    std::int64_t toInt64(std::int64_t fallback = 0) const;
    std::uint64_t toUInt64(std::uint64_t fallback = 0) const;
    double toDouble(double fallback = 0.0) const;
    bool toBool(bool fallback = false) const;

    // Checked views: nullptr when the value is of another type.
    const std::string* string() const { return std::get_if<std::string>(&data_); }
    const kelvane::Array* array() const { return std::get_if<kelvane::Array>(&data_); }
    const kelvane::Dictionary* dictionary() const { return std::get_if<kelvane::Dictionary>(&data_); }
    kelvane::Array* array() { return std::get_if<kelvane::Array>(&data_); }
    kelvane::Dictionary* dictionary() { return std::get_if<kelvane::Dictionary>(&data_); }

    // The text, or the fallback when the value is not text.
    std::string stringOr(std::string_view fallback = {}) const;

    // Dictionary lookup; nullptr when this is not a dictionary or the key is missing.
    const Value* find(std::string_view key) const;

    // Dictionary member access: turns a Null into an empty dictionary first.
    Value& operator[](std::string_view key);

    template <typename T>
    const T* get() const {
        return std::get_if<T>(&data_);
    }

    friend bool operator==(const Value& a, const Value& b) = default;

  private:
    std::variant<std::monostate, bool, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t,
                 std::int32_t, std::int64_t, float, double, std::string, kelvane::Array, kelvane::Dictionary>
        data_;
};

// Adds or replaces every key of `from` in `into` (later merges win on equal keys).
void merge(Dictionary& into, const Dictionary& from);

// Lookup helpers on dictionaries.
const Value* find(const Dictionary& d, std::string_view key);
std::string stringAt(const Dictionary& d, std::string_view key, std::string_view fallback = {});

}  // namespace kelvane
