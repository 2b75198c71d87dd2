/*
 * Checks Value, a tagged value that keeps integers apart by width and sign and also holds floating
 * numbers, booleans, strings, arrays and dictionaries, along with its JSON conversions. Plain JSON
 * maps integer numbers to I64 or U64 and converts back unchanged. Typed JSON wraps each integer in
 * a one-key object such as {"$u16": 3}, so every width survives a round trip and out-of-range
 * numbers throw. Parsing and conversion both refuse nesting beyond kMaxJsonDepth with JsonTooDeep,
 * and text output prints floats in shortest form.
 */
#include "foundation/value.h"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/value_json.h"

namespace kelvane {
namespace {

TEST(ValueTest, IntegersKeepWidthAndSign) {
    EXPECT_EQ(Value::u8(3).type(), Value::Type::U8);
    EXPECT_EQ(Value::u16(3).type(), Value::Type::U16);
    EXPECT_EQ(Value::i32(-3).type(), Value::Type::I32);
    // 2^63 is above the largest int64; built from a uint64, it comes back unchanged from toUInt64.
    EXPECT_EQ(Value(std::uint64_t{1} << 63).toUInt64(), std::uint64_t{1} << 63);
    // Equality compares the type too, so 1 as U8, 1 as U16 and true are three different values.
    EXPECT_NE(Value::u8(1), Value::u16(1)) << "width is part of the value";
    EXPECT_NE(Value(true), Value::u8(1));
}

TEST(ValueTest, NumericViewsReadDecimalText) {
    EXPECT_EQ(Value("42").toInt64(), 42);
    // A leading space is accepted, while non-numeric text and non-scalar values give the supplied
    // default.
    EXPECT_EQ(Value(" 7").toInt64(), 7);
    EXPECT_EQ(Value("x").toInt64(-1), -1);
    EXPECT_EQ(Value(Array{}).toInt64(-1), -1);
    EXPECT_DOUBLE_EQ(Value(2.5f).toDouble(), 2.5);
}

TEST(ValueTest, FloatingNumbersHaveAnIntegerViewOnlyWhereAnIntegerHoldsThem) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        double number;
        std::int64_t expected;
    } cases[] = {
        {2.9, 2},        {-2.9, -2},       {-0x1p63, std::numeric_limits<std::int64_t>::min()},
        {0x1p63, -1},    {1e300, -1},      {-1e300, -1},
        {kInfinity, -1}, {-kInfinity, -1}, {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.number).toInt64(-1), c.expected) << c.number;
        EXPECT_EQ(Value(static_cast<float>(c.number)).toInt64(-1), c.expected) << c.number << " as float";
    }
    // 1e300 is beyond uint64 as well, so toUInt64 gives its default 7.
    EXPECT_EQ(Value(1e300).toUInt64(7), 7u);
}

TEST(ValueTest, DictionaryAccessAndMerge) {
    Value v;
    // Indexing a null Value turns it into a dictionary and creates missing keys, even two levels
    // deep.
    v["a"] = Value::u8(1);
    v["b"]["c"] = "x";
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v.find("b")->find("c")->stringOr(), "x");
    // find returns nullptr for an absent key instead of inserting one.
    EXPECT_EQ(v.find("missing"), nullptr);
    Dictionary into{{"a", Value(1)}, {"keep", Value("k")}};
    // merge overwrites keys present in both and leaves keys that only the target has.
    merge(into, Dictionary{{"a", Value(2)}});
    EXPECT_EQ(into.at("a"), Value(2));
    EXPECT_EQ(into.at("keep"), Value("k"));
}

TEST(ValueJsonTest, RoundTripsPlainJson) {
    auto j = nlohmann::json::parse(
        R"({"s":"x","n":-5,"f":1.5,"b":true,"a":[1,"2"],"z":null,"big":18446744073709551615})");
    auto v = fromJson(j);
    EXPECT_EQ(v.find("n")->type(), Value::Type::I64);
    EXPECT_EQ(v.find("big")->type(), Value::Type::U64);
    EXPECT_EQ(toJson(v), j);
}

TEST(ValueJsonTest, TypedJsonGivesWidths) {
    auto v = fromTypedJson(nlohmann::json::parse(R"({"w":{"$u16":3},"x":{"$i32":-2},"plain":{"a":1}})"));
    EXPECT_EQ(*v.find("w"), Value::u16(3));
    EXPECT_EQ(*v.find("x"), Value::i32(-2));
    EXPECT_TRUE(v.find("plain")->isDictionary());
    // Each wrapped number must fit its width: 256 is one above the u8 maximum of 255, and -1 is
    // below zero for u16.
    EXPECT_THROW(fromTypedJson(nlohmann::json::parse(R"({"$u8":256})")), std::invalid_argument);
    EXPECT_THROW(fromTypedJson(nlohmann::json::parse(R"({"$u16":-1})")), std::invalid_argument);
}

TEST(ValueJsonTest, TypedJsonRoundTripKeepsEveryWidth) {
    Value v(Dictionary{{"a", Value::u8(1)},
                       {"b", Value::u16(2)},
                       {"c", Value::u32(3)},
                       {"d", Value::u64(4)},
                       {"e", Value::i32(-5)},
                       {"f", Value::i64(6)},
                       {"g", Value(1.5)},
                       {"h", Value(true)},
                       {"i", Value("x")},
                       {"j", Value(Array{Value::u16(7), Value()})}});
    EXPECT_EQ(fromTypedJson(toTypedJson(v)), v);
}

TEST(ValueJsonTest, NestingBeyondTheLimitIsRefusedWithAClearError) {
    auto nested = [](int levels, char open, char close) {
        return std::string(static_cast<std::size_t>(levels), open) +
               std::string(static_cast<std::size_t>(levels), close);
    };
    // Exactly kMaxJsonDepth levels are accepted.
    EXPECT_NO_THROW(fromTypedJson(parseJson(nested(kMaxJsonDepth, '[', ']'))));
    // One level too many, and 200000 levels bare or inside an object, must each throw JsonTooDeep
    // from parseJson with the fixed message; any normal return is a failure.
    for (const auto& text : {nested(kMaxJsonDepth + 1, '[', ']'), nested(200000, '[', ']'),
                             "{\"a\": " + nested(200000, '[', ']') + "}"}) {
        try {
            parseJson(text);
            ADD_FAILURE() << text.size() << " bytes parsed";
        } catch (const JsonTooDeep& e) {
            EXPECT_STREQ(e.what(), "nested more than 128 levels deep");
        }
    }
    // A document built in memory (not parsed by us) meets the same limit when converted.
    nlohmann::json deep = nlohmann::json::array();
    // Starting from one empty array and wrapping it kMaxJsonDepth times gives kMaxJsonDepth + 1
    // levels, one more than allowed.
    for (int level = 1; level <= kMaxJsonDepth; ++level) deep = nlohmann::json::array({std::move(deep)});
    EXPECT_THROW(fromTypedJson(deep), JsonTooDeep);
    EXPECT_THROW(fromJson(deep), JsonTooDeep);
}

TEST(ValueJsonTest, FloatsPrintTheirShortestForm) {
    // 0.0001f widened to double would print many digits; the expected text is the shortest that
    // reads back as the same float.
    EXPECT_EQ(toJsonText(Value(0.0001f), -1), "0.0001");
    EXPECT_EQ(toJsonText(Value(26.85f), -1), "26.85");
    // JSON has no infinity, so it is written as null.
    EXPECT_EQ(toJsonText(Value(std::numeric_limits<float>::infinity()), -1), "null");
}

TEST(ValueJsonTest, InvalidUtf8IsReplacedNotEmitted) {
    auto text = toJsonText(Value(std::string("a\xff"
                                             "b")),
                           -1);
    EXPECT_EQ(text,
              "\"a\xEF\xBF\xBD"
              "b\"");
}

}  // namespace
}  // namespace kelvane
