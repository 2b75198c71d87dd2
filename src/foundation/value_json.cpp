/*
 * Converts between Value and nlohmann::json in two dialects. Plain conversion keeps only what JSON
 * records, so integer widths collapse to i64, u64 or double. Typed conversion wraps each
 * width-bearing scalar in a one-key object such as {"$u16": 3}, and reading unwraps it after
 * range-checking the number against the declared width. Reading is bounded by kMaxJsonDepth twice:
 * depthGuard stops the parser before it builds a too-deep container, and convert refuses deep
 * containers in documents built by other means. Non-finite floats and doubles are written as null.
 */
#include "foundation/value_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kelvane {

nlohmann::json toJson(const Value& v) {
    using T = Value::Type;
    switch (v.type()) {
        case T::Null:
            return nullptr;
        case T::Bool:
            return *v.get<bool>();
        case T::U8:
            return *v.get<std::uint8_t>();
        case T::U16:
            return *v.get<std::uint16_t>();
        case T::U32:
            return *v.get<std::uint32_t>();
        case T::U64:
            return *v.get<std::uint64_t>();
        case T::I32:
            return *v.get<std::int32_t>();
        case T::I64:
            return *v.get<std::int64_t>();
        case T::Float: {
            // Widening 0.0001f to double would print 9.999999747378752e-05: go through the
            // float's own shortest decimal form so the text shows the value that was meant.
            float f = *v.get<float>();
            if (!std::isfinite(f)) return nullptr;
            char text[32];
            auto [end, ec] = std::to_chars(text, text + sizeof text, f);
            // If to_chars reports an error, the plainly widened double is used instead.
            return ec == std::errc() ? nlohmann::json(std::strtod(std::string(text, end).c_str(), nullptr))
                                     : nlohmann::json(static_cast<double>(f));
        }
        case T::Double: {
            double d = *v.get<double>();
            return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
        }
        case T::String:
            return *v.string();
        case T::Array: {
            auto out = nlohmann::json::array();
            for (const auto& e : *v.array()) out.push_back(toJson(e));
            return out;
        }
        case T::Dictionary: {
            auto out = nlohmann::json::object();
            for (const auto& [k, e] : *v.dictionary()) out[k] = toJson(e);
            return out;
        }
    }
    // Reached only for a type outside the listed enumerators.
    return nullptr;
}

namespace {

template <typename Int>
Value checkedInteger(const nlohmann::json& j, std::string_view tag) {
    // nlohmann stores non-negative integers as unsigned, so both branches are needed. The unsigned
    // branch only compares against the maximum, while the signed branch checks both ends.
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return Value(static_cast<Int>(u));
    } else if (j.is_number_integer()) {
        auto i = j.get<std::int64_t>();
        // For an unsigned Int a negative input is rejected outright, so {"$u8": -1} reaches the
        // throw, as does {"$u8": 256}.
        if (std::is_signed_v<Int> || i >= 0) {
            // The upper bound is compared as uint64 so that the u64 maximum is not cast to int64,
            // where it would become -1.
            if (i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                (i < 0 || static_cast<std::uint64_t>(i) <=
                              static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
                return Value(static_cast<Int>(i));
        }
    }
    // Floating-point and non-numeric values under an integer tag also end here, for example
    // {"$u8": 1.5}.
    throw std::invalid_argument("value " + j.dump() + " does not fit " + std::string(tag));
}

// A number with its width, as typed JSON writes it: {"$u16": 5}. Nothing for any other object.
std::optional<Value> taggedNumber(const nlohmann::json& j) {
    // Only single-key objects are candidates, so {"$u16": 3, "x": 1} stays a dictionary. An empty
    // object also returns here before begin() is dereferenced.
    if (j.size() != 1) return std::nullopt;
    const std::string& key = j.begin().key();
    const nlohmann::json& inner = j.begin().value();
    if (key == "$u8") return checkedInteger<std::uint8_t>(inner, key);
    if (key == "$u16") return checkedInteger<std::uint16_t>(inner, key);
    if (key == "$u32") return checkedInteger<std::uint32_t>(inner, key);
    if (key == "$u64") return checkedInteger<std::uint64_t>(inner, key);
    if (key == "$i32") return checkedInteger<std::int32_t>(inner, key);
    if (key == "$i64") return checkedInteger<std::int64_t>(inner, key);
    if (key == "$float" || key == "$double") {
        if (!inner.is_number()) throw std::invalid_argument(key + " needs a number");
        // Any JSON number is accepted under these tags, integers included.
        return key == "$float" ? Value(inner.get<float>()) : Value(inner.get<double>());
    }
    // Any other single key, such as {"name": 1}, leaves the object to be read as an ordinary
    // one-entry dictionary.
    return std::nullopt;
}

Value convert(const nlohmann::json& j, bool typed, int depth) {
    // Only containers count toward the limit: a scalar beyond kMaxJsonDepth is still read, while
    // an array or object there throws.
    if (depth > kMaxJsonDepth && j.is_structured()) throw JsonTooDeep();
    switch (j.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return Value{};
        case nlohmann::json::value_t::boolean:
            return Value(j.get<bool>());
        case nlohmann::json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            // Unsigned values that fit int64 are stored as i64, like negative integers, so both 5
            // and -5 come back as i64. Only values above 2^63-1 stay u64.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Value(static_cast<std::int64_t>(u));
            return Value(u);
        }
        case nlohmann::json::value_t::number_integer:
            return Value(j.get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            return Value(j.get<double>());
        case nlohmann::json::value_t::string:
            return Value(j.get<std::string>());
        case nlohmann::json::value_t::binary:
            // Binary values read as Null.
            return Value{};
        case nlohmann::json::value_t::array: {
            Array out;
            out.reserve(j.size());
            // Each nesting level adds one to depth, as in the object branch below.
            for (const auto& e : j) out.push_back(convert(e, typed, depth + 1));
            return Value(std::move(out));
        }
        case nlohmann::json::value_t::object: {
            // In typed mode a recognised tag replaces the whole object, and a bad value under a
            // tag throws instead of falling back to a dictionary.
            if (auto tagged = typed ? taggedNumber(j) : std::nullopt) return *tagged;
            Dictionary out;
            for (const auto& [k, e] : j.items()) out.emplace(k, convert(e, typed, depth + 1));
            return Value(std::move(out));
        }
    }
    return Value{};
}

}  // namespace

namespace {

// The tag a number needs so that fromTypedJson reads it back with its own width; plain JSON
// integers already read back as i64, and everything else carries no width.
const char* widthTag(Value::Type type) {
    switch (type) {
        case Value::Type::U8:
            return "$u8";
        case Value::Type::U16:
            return "$u16";
        case Value::Type::U32:
            return "$u32";
        case Value::Type::U64:
            return "$u64";
        case Value::Type::I32:
            return "$i32";
        case Value::Type::Float:
            return "$float";
        case Value::Type::Double:
            return "$double";
        default:
            return nullptr;
    }
}

}  // namespace

nlohmann::json toTypedJson(const Value& v) {
    // Containers recurse so that tags appear at every depth, not only at the top.
    if (auto a = v.array()) {
        auto out = nlohmann::json::array();
        for (const auto& e : *a) out.push_back(toTypedJson(e));
        return out;
    }
    if (auto d = v.dictionary()) {
        auto out = nlohmann::json::object();
        for (const auto& [k, e] : *d) out[k] = toTypedJson(e);
        return out;
    }
    const char* tag = widthTag(v.type());
    // A tagged scalar wraps its plain conversion, so a u16 of 3 becomes {"$u16": 3}. Bool, string,
    // null and i64 go out untagged.
    return tag ? nlohmann::json{{tag, toJson(v)}} : toJson(v);
}

Value fromJson(const nlohmann::json& j) {
    // The root counts as depth 1, so nesting stops past kMaxJsonDepth levels in total.
    return convert(j, false, 1);
}
Value fromTypedJson(const nlohmann::json& j) {
    return convert(j, true, 1);
}

JsonTooDeep::JsonTooDeep()
    : std::invalid_argument("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep") {}

namespace {

// Refuses an array or object that opens beyond the limit, before the parser builds it.
nlohmann::json::parser_callback_t depthGuard() {
    // Returning true keeps every parsed element; the callback only throws.
    return [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        // The exception leaves nlohmann's parse, so the caller gets JsonTooDeep rather than a
        // partial document.
        if (opens && depth >= kMaxJsonDepth) throw JsonTooDeep();
        return true;
    };
}

}  // namespace

nlohmann::json parseJson(std::istream& in) {
    return nlohmann::json::parse(in, depthGuard());
}
nlohmann::json parseJson(std::string_view text) {
    return nlohmann::json::parse(text, depthGuard());
}

std::string toJsonText(const Value& v, int indent) {
    // The error handler replace puts U+FFFD in place of invalid UTF-8 instead of throwing.
    // ensure_ascii false writes valid non-ASCII text unescaped, and a negative indent gives one
    // line.
    return toJson(v).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelvane
