#include "foundation/value.h"

#include <charconv>
#include <limits>

namespace kelvane {

std::string_view Value::typeName(Type t) {
    switch (t) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return "bool";
        case Type::U8:
            return "u8";
        case Type::U16:
            return "u16";
        case Type::U32:
            return "u32";
        case Type::U64:
            return "u64";
        case Type::I32:
            return "i32";
        case Type::I64:
            return "i64";
        case Type::Float:
            return "float";
        case Type::Double:
            return "double";
        case Type::String:
            return "string";
        case Type::Array:
            return "array";
        case Type::Dictionary:
            return "dictionary";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

bool Value::isInteger() const {
    switch (type()) {
        case Type::U8:
        case Type::U16:
        case Type::U32:
        case Type::U64:
        case Type::I32:
        case Type::I64:
            return true;
        default:
            return false;
    }
}

bool Value::isNumber() const {
    // Bool counts as a number, so the numeric views turn true into 1.
    return isInteger() || isBool() || type() == Type::Float || type() == Type::Double;
}

namespace {

std::optional<std::int64_t> parseDecimal(const std::string& text) {
    std::int64_t out = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    // Leading blanks and one '+' are skipped because from_chars accepts neither. Text after the
    // digits is ignored, so " 42kg" reads as 42.
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, out);
    // Text with no digits, or a value beyond the int64 range, gives an error, so
    // "99999999999999999999" falls back.
    if (ec != std::errc() || ptr == begin) return std::nullopt;
    return out;
}

}  // namespace

std::int64_t Value::toInt64(std::int64_t fallback) const {
    return std::visit(
        [&](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return parseDecimal(v).value_or(fallback);
            } else if constexpr (std::is_floating_point_v<T>) {
                // Cut toward zero. A number no 64-bit integer holds (NaN, an infinity, beyond
                // ±2^63), as a hostile message or file may carry, has no integer view.
                if (!(v >= -0x1p63 && v < 0x1p63)) return fallback;
                return static_cast<std::int64_t>(v);
            } else if constexpr (std::is_arithmetic_v<T>) {
                return static_cast<std::int64_t>(v);
            } else {
                return fallback;
            }
        },
        data_);
}

std::uint64_t Value::toUInt64(std::uint64_t fallback) const {
    if (auto v = get<std::uint64_t>()) return *v;
    if (isNumber() || isString()) {
        if (isString() && !parseDecimal(*string())) return fallback;
        // The fallback goes through the signed view and back unchanged (two's complement).
        return static_cast<std::uint64_t>(toInt64(static_cast<std::int64_t>(fallback)));
    }
    return fallback;
}

double Value::toDouble(double fallback) const {
    if (auto f = get<float>()) return *f;
    if (auto d = get<double>()) return *d;
    // u64 is handled before the signed path so values above 2^63-1 keep their magnitude.
    if (auto u = get<std::uint64_t>()) return static_cast<double>(*u);
    // Bool and the remaining integer widths go through toInt64.
    if (isNumber()) return static_cast<double>(toInt64());
    if (isString()) {
        try {
            // std::stod accepts forms toInt64 does not, such as "2.5" or "1e3". Unparseable or
            // out-of-range text throws, and the catch turns that into the fallback.
            return std::stod(*string());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

bool Value::toBool(bool fallback) const {
    if (auto b = get<bool>()) return *b;
    // A number is true when non-zero compared as a double, so 0.5 is true. Text and containers
    // give the fallback.
    if (isNumber()) return toDouble() != 0.0;
    return fallback;
}

std::string Value::stringOr(std::string_view fallback) const {
    if (auto s = string()) return *s;
    return std::string(fallback);
}

const Value* Value::find(std::string_view key) const {
    auto d = dictionary();
    if (!d) return nullptr;
    // The key comparator std::less<> lets find take the string_view without building a
    // std::string.
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

Value& Value::operator[](std::string_view key) {
    // Only Null is promoted. Any other non-dictionary type makes std::get throw
    // std::bad_variant_access on the next line.
    if (isNull()) data_ = kelvane::Dictionary{};
    auto& d = std::get<kelvane::Dictionary>(data_);
    auto it = d.find(key);
    // A missing key is inserted as Null, so chained calls such as v["a"]["b"] build nested
    // dictionaries.
    if (it == d.end()) it = d.emplace(std::string(key), Value{}).first;
    return it->second;
}

void merge(Dictionary& into, const Dictionary& from) {
    // insert_or_assign overwrites the value of an existing key, where insert would keep the old
    // one.
    for (const auto& [k, v] : from) into.insert_or_assign(k, v);
}

const Value* find(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

std::string stringAt(const Dictionary& d, std::string_view key, std::string_view fallback) {
    auto v = find(d, key);
    // The fallback serves both a missing key and a present value that is not text.
    return v ? v->stringOr(fallback) : std::string(fallback);
}

}  // namespace kelvane
