/*
 * Checks which SMART attribute lifeRemaining takes as the drive's life, chosen by attribute
 * number, whole name and order of preference. It also checks how values on a scale above 100 are
 * halved.
 */
#include "agent/life_remaining.h"

#include <gtest/gtest.h>

#include "foundation/value_json.h"

namespace kelvane::agent {
namespace {

// Value and threshold are Values so the cases can give them as text, u8 or i64.
struct Attr {
    const char* id;
    const char* name;
    Value value;
    Value threshold;
};

// Builds an attribute table keyed by ID, where a repeated ID replaces the earlier row.
Dictionary vsa(std::initializer_list<Attr> attrs) {
    Dictionary out;
    for (const auto& a : attrs)
        out[a.id] = Value(Dictionary{{"ID", Value(a.id)},
                                     {"attributeName", Value(a.name)},
                                     {"value", a.value},
                                     {"threshold", a.threshold}});
    return out;
}

TEST(LifeRemainingTest, PicksTheLifeAttributeByNameAndPriority) {
    struct Case {
        const char* what;
        Dictionary vsaDict;
        bool nvmeProperty;
        std::optional<std::int64_t> life;
    };
    // The cases show this order: 6 named percentLeft (only with the NVMe property), then 173, then
    // 177, then 167, then 231. Names must match whole but regardless of case, an underscored
    // wear-leveling name does not qualify at 177, and 231 wins over a 202 entry.
    const Case cases[] = {
        {"173 beats 177 when both are wear leveling counts",
         vsa({{"177", "Wear Leveling Count", Value("40"), Value("0")},
              {"173", "WEAR LEVELING COUNT", Value("70"), Value("0")}}),
         false, 70},
        {"the whole name must match", vsa({{"177", "Wear Leveling Count Total", Value("40"), Value("0")}}),
         false, std::nullopt},
        {"percentLeft needs the NVMe property", vsa({{"6", "percentLeft", Value("97"), Value("0")}}), false,
         std::nullopt},
        {"percentLeft with the NVMe property", vsa({{"6", "percentLeft", Value("97"), Value("0")}}), true,
         97},
        {"6 comes before 173",
         vsa({{"6", "percentLeft", Value("97"), Value("0")}, {"173", "Unknown", Value("60"), Value("0")}}),
         true, 97},
        {"an unnamed 173", vsa({{"173", "Unknown", Value("88"), Value("0")}}), false, 88},
        {"167 when neither 173 nor 177 qualifies",
         vsa({{"167", "Average Erase Count", Value("77"), Value("0")},
              {"177", "Wear_Leveling_Count", Value("10"), Value("0")}}),
         false, 77},
        {"231 last",
         vsa({{"231", "SSD Life Left", Value("95"), Value("10")},
              {"202", "Percent_Lifetime_Remain", Value("5"), Value("0")}}),
         false, 95},
        {"a name that belongs to another number",
         vsa({{"231", "wear leveling count", Value("95"), Value("0")}}), false, std::nullopt},
        {"no attributes", Dictionary{}, true, std::nullopt},
    };
    // With no attributes, the result is empty even when the NVMe property flag is set.
    for (const auto& c : cases) EXPECT_EQ(lifeRemaining(c.vsaDict, c.nvmeProperty), c.life) << c.what;
}

TEST(LifeRemainingTest, HalvesValuesOnAScaleAboveAHundred) {
    struct Case {
        Value value, threshold;
        std::int64_t life;
    };
    // Worked numbers: 180 gives 90, 253 gives 126 and 181 gives 90, halved with the remainder
    // dropped. 100 is halved to 50 when its threshold is also 100, but kept at 100 with threshold
    // 10. 99 is kept, whether given as text or as u8.
    const Case cases[] = {
        {Value("180"), Value("0"), 90},       {Value("100"), Value("100"), 50},
        {Value("100"), Value("10"), 100},     {Value("99"), Value("5"), 99},
        {Value("253"), Value("0"), 126},      {Value::u8(99), Value::u8(5), 99},
        {Value::i64(181), Value::i64(0), 90},
    };
    for (const auto& c : cases) {
        auto table = vsa({{"177", "Wear Leveling Count", c.value, c.threshold}});
        EXPECT_EQ(lifeRemaining(table, false), c.life) << toJsonText(Value(table), -1);
    }
}

}  // namespace
}  // namespace kelvane::agent
