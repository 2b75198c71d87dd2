// Values cross the bus with their width and sign: what a caller sends is what the service
// reads, and what it answers is what the caller reads, type for type.

#include "bus_test_support.h"
#include "platform/dbus/value_message.h"

namespace kelvane::platform::dbus {
namespace {

struct ValueOnBusTest : testing::TwoConnections {
    void SetUp() override {
        // Echoes its one a{sv} or av argument back, and says which D-Bus type it received.
        auto echo = [](BusCall call, BusReply reply) { reply.answer(call.arguments); };
        service->exportObject(
            "/org/example/Test",
            {{"org.example.Test1",
              {{"Dict", "a{sv}", {}, "a{sv}", {}, echo}, {"List", "av", {}, "av", {}, echo}},
              {}}});
    }
};

TEST_F(ValueOnBusTest, EveryKindOfValueComesBackAsItWent) {
    Dictionary nested{{"inner", Value(Dictionary{{"depth", Value::u8(2)}})}};
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"bool", Value(true)},
        {"u8", Value::u8(200)},
        {"u16", Value::u16(65535)},
        {"u32", Value::u32(4000000000u)},
        {"u64", Value::u64(18446744073709551615ull)},
        {"i32", Value::i32(-5)},
        {"i64", Value::i64(-9000000000ll)},
        {"double", Value(0.25)},
        {"text", Value("Über 100 °C")},
        {"empty text", Value("")},
        {"array", Value(Array{Value::u16(1), Value("two"), Value(Array{})})},
        {"dictionary", Value(nested)},
        {"empty dictionary", Value(Dictionary{})},
        {"bytes", Value(Array{Value::u8(0), Value::u8(255), Value::u8(7)})},
    };
    Dictionary sent;
    for (const auto& c : cases) sent[c.name] = c.value;
    auto result = call("Dict", {Value(sent)});
    ASSERT_TRUE(result.ok()) << result.errorMessage;
    ASSERT_EQ(result.values.size(), 1u);
    const auto* received = result.values[0].dictionary();
    ASSERT_TRUE(received);
    for (const auto& c : cases) {
        const Value* got = find(*received, c.name);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.value) << c.name << ": sent " << Value::typeName(c.value.type()) << ", got "
                                 << Value::typeName(got->type());
    }
}

TEST_F(ValueOnBusTest, TypesWithoutAValueOfTheirOwnArriveAsTheNearestOne) {
    // A float has no D-Bus type; it travels as a double. A null travels as an empty dictionary.
    auto result = call("List", {Value(Array{Value(1.5f), Value()})});
    ASSERT_TRUE(result.ok()) << result.errorMessage;
    EXPECT_EQ(result.values[0], Value(Array{Value(1.5), Value(Dictionary{})}));
}

TEST_F(ValueOnBusTest, SignaturesNameWidthAndSign) {
    EXPECT_EQ(signatureOf(Array{Value::u16(1), Value::i64(1), Value(Dictionary{}), Value(Array{}), Value("s"),
                                Value(Array{Value::u8(1)}), Value(Array{Value::u8(1), Value::u16(1)})}),
              "qxa{sv}avsayav");
}

}  // namespace
}  // namespace kelvane::platform::dbus
