// The attribute table and the raw-value formats.

#include <gtest/gtest.h>

#include "ata_test_support.h"
#include "driveaccess/ata/attributes.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;

// Lays the Attr out as the 12-byte ATA attribute entry with slotOf and decodes that entry with the
// given format string.
std::string decodeSlot(const Attr& a, std::string_view fmt) {
    auto slot = slotOf(a);
    return decodeRawAttribute(AttributeSlot(slot.data(), 12), fmt);
}

// Builds the data and thresholds sectors for the revision and attributes, then runs
// attributesModel with firmware "FW01". The default model "TEST MODEL X" is the one the standard
// fake database has an entry for.
Dictionary table(const std::vector<Attr>& attrs, FakeLookup& db,
                 std::optional<std::string> model = "TEST MODEL X", std::uint16_t revision = 16) {
    auto s = smartSectors(revision, attrs);
    return attributesModel(s.data, s.thresholds, db, model, std::string("FW01"));
}

// Records follow slot order, so index 0 is the first attribute that was passed in.
const Dictionary& record(const Dictionary& result, std::size_t index) {
    return *find(result, "vendorspecificAttributes")->array()->at(index).dictionary();
}

// r0 is the least significant byte, so raw48 reads 0x060504030201 = 6618611909121. Unknown formats
// and byte orders fall back to that value. raw16 prints the words w2 w1 w0: 0x0605 = 1541, 0x0403
// = 1027, 0x0201 = 513. In byte orders, digits are raw bytes, r is the reserved byte, v the value,
// w the worst and z a zero byte, most significant first. A shorter order is read as if padded with
// z on the left: "zvzzzw" against 3+4 bytes becomes zzv/zzzw, which is 0x64/0x5A = 100/90.
TEST(AtaAttributesTest, RawFormats) {
    // raw bytes r0..r5 = 01 02 03 04 05 06, reserved r6 = 07, value 0x64, worst 0x5A
    Attr a{.id = 1, .value = 0x64, .worst = 0x5A, .raw48 = 0x060504030201ull, .reserved = 0x07};
    struct Case {
        const char* fmt;
        const char* text;
    };
    const Case cases[] = {
        {"default", "6618611909121"},
        {"raw48", "6618611909121"},
        {"RAW48", "6618611909121"},
        {"raw48:543210", "6618611909121"},  // a byte order the table lacks
        {"no such format", "6618611909121"},
        {"", "6618611909121"},
        {"raw8", "6 5 4 3 2 1"},
        {"raw16", "1541 1027 513"},
        {"hex48", "0x060504030201"},
        {"raw48:54321", "25853952770"},  // 0x0605040302
        {"raw56", "1976943448883713"},   // 0x07060504030201
        {"hex56", "0x07060504030201"},
        {"raw64", "433757350076176996"},  // 0x060504030201 5A 64
        {"hex64", "0x0605040302015a64"},
        {"raw16(raw16)", "513 (1541 1027)"},
        {"raw16(avg16)", "513 (1027)"},
        {"raw24(raw8)", "197121 (6 5 4)"},
        {"raw24/raw24", "394500/197121"},
        {"raw24/raw32", "460293/197121"},  // r6:r5:r4 = 07 06 05
        {"raw24/raw32:210zr54", "197121/460293"},
        {"raw24/raw32:04321", "1/84148994"},  // r4..r1 = 0x05040302
        {"raw24/raw32:zvzzzw", "100/90"},
        {"raw24/raw24:z54z10", "1541/513"},
        {"raw24/raw24:w01234", "5898498/197637"},  // 5A 01 02 / 03 04 05
        {"raw24/raw24:w01z23", "5898498/772"},     // 5A 01 02 / 03 04
        {"hex64:w012345r", "0x5a01020304050607"},
        {"hex48:w01234", "0x00005a0102030405"},
        {"temp10x", "51.3"},                     // w0 = 0x0201 = 513
        {"msec24hour32", "67305985:07:40.293"},  // hours 0x04030201; t = 0x070605 = 460293 ms
    };
    for (const auto& c : cases) EXPECT_EQ(decodeSlot(a, c.fmt), c.text) << c.fmt;
}

// 7384 s is 2 h 3 min 4 s. 245 half-minutes is 122.5 min, shown as 02:02 with the half minute
// dropped. For min2hour the low 32 bits are minutes (125 = 02:05) and the bits above bit 32 appear
// in parentheses. The 360000 s case shows that hours are not limited to two digits.
TEST(AtaAttributesTest, HourTimeFormats) {
    EXPECT_EQ(decodeSlot({.id = 9, .raw48 = 7384}, "sec2hour"), "02:03:04s");
    EXPECT_EQ(decodeSlot({.id = 9, .raw48 = 245}, "halfmin2hour"), "02:02");
    EXPECT_EQ(decodeSlot({.id = 9, .raw48 = 125 | (3ull << 32)}, "min2hour"), "02:05 (3)");
    EXPECT_EQ(decodeSlot({.id = 9, .raw48 = 0}, "sec2hour"), "00:00:00s");
    EXPECT_EQ(decodeSlot({.id = 9, .raw48 = 360000}, "sec2hour"), "100:00:00s");
}

// Each row yields now, min, max and an extra value. The rows walk rawTemp's layouts in order, and
// the comment on each names the layout that applies and why the earlier ones do not. In the first
// row, 0x23, 0x14 and 0x32 are 35, 20 and 50.
TEST(AtaAttributesTest, TemperatureLayouts) {
    struct Case {
        std::array<std::uint8_t, 6> raw;
        std::array<std::int16_t, 4> out;
    };
    const Case cases[] = {
        {{0x23, 0x00, 0x14, 0x00, 0x32, 0x00}, {35, 20, 50, 0}},  // layout 3: now 35, min 20, max 50
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},                       // layout 0
        {{30, 20, 40, 0, 0, 0}, {30, 20, 40, 0}},                 // layout 1: r1, r2
        {{30, 0, 20, 40, 0, 0}, {30, 20, 40, 0}},                 // layout 2: r2, r3 (r3 set: layout 1 fails)
        {{30, 0, 20, 40, 50, 0}, {30, 20, 50, 0}},                // layout 3: r2, r4 (layout 2 needs r4 = 0)
        {{30, 0, 20, 40, 10, 1}, {30, 20, 40, 0x010A}},           // layout 4: extra r5:r4
        {{200, 0, 20, 40, 0, 0}, {200, 20, 40, 0}},               // nothing fits: layout 6
        {{30, 0, 130, 10, 0, 0}, {30, 10, 130, 0}},               // maximum 130 is too high: layout 6
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rawTemp(std::span<const std::uint8_t, 6>(cases[i].raw)), cases[i].out) << "case " << i;
    EXPECT_EQ(decodeSlot({.id = 194, .rawBytes = std::array<std::uint8_t, 6>{0x23, 0, 0x14, 0, 0x32, 0}},
                         "tempminmax"),
              "35, 20, 50, 0");
}

// The value is checked first: at or below the threshold it is "FAILING NOW", so 10 against 10
// fails. If only the worst reached the threshold, it is "In the past". A threshold of 0 gives
// "Never" even for a value of 0. Raw failure depends on the attribute: for 5 and for 10, 184, 187,
// 196, 197 and 198 a raw of 1 already fails, for 188 only a raw above 10000 fails, and 199 and 1
// never raise it.
TEST(AtaAttributesTest, ConditionAndFailureFlags) {
    auto db = FakeLookup::standard();
    struct Case {
        Attr a;
        const char* condition;
        std::uint8_t rawFail, nmlFail;
    };
    const Case cases[] = {
        {{.id = 5, .value = 100, .worst = 100, .threshold = 10, .raw48 = 0}, "Never", 0, 0},
        {{.id = 5, .value = 100, .worst = 100, .threshold = 10, .raw48 = 1}, "Never", 1, 0},
        {{.id = 5, .value = 5, .worst = 5, .threshold = 10}, "FAILING NOW", 0, 1},
        {{.id = 5, .value = 10, .worst = 10, .threshold = 10}, "FAILING NOW", 0, 1},
        {{.id = 5, .value = 50, .worst = 5, .threshold = 10}, "In the past", 0, 0},
        {{.id = 5, .value = 0, .worst = 0, .threshold = 0}, "Never", 0, 0},
        {{.id = 188, .raw48 = 10000}, "Never", 0, 0},
        {{.id = 188, .raw48 = 10001}, "Never", 1, 0},
        {{.id = 10, .raw48 = 1}, "Never", 1, 0},
        {{.id = 184, .raw48 = 1}, "Never", 1, 0},
        {{.id = 187, .raw48 = 1}, "Never", 1, 0},
        {{.id = 196, .raw48 = 1}, "Never", 1, 0},
        {{.id = 197, .raw48 = 1}, "Never", 1, 0},
        {{.id = 198, .raw48 = 1}, "Never", 1, 0},
        {{.id = 199, .raw48 = 1}, "Never", 0, 0},
        {{.id = 1, .raw48 = 99}, "Never", 0, 0},
    };
    // Each case runs alone through table(), so vsaStatus equals that attribute's own flags ORed
    // together.
    for (const auto& c : cases) {
        auto result = table({c.a}, db);
        const auto& r = record(result, 0);
        SCOPED_TRACE(std::to_string(c.a.id) + " raw " + std::to_string(c.a.raw48));
        EXPECT_EQ(stringAt(r, "condition"), c.condition);
        EXPECT_EQ(*find(r, "isRawFail"), Value::u8(c.rawFail));
        EXPECT_EQ(*find(r, "isNmlFail"), Value::u8(c.nmlFail));
        EXPECT_EQ(*find(result, "vsaStatus"), Value::u8(c.rawFail | c.nmlFail));
    }
}

// Flags bit 0 decides the type (0x0033 gives Pre-fail, 0x0002 Old age) and bit 1 the update mode
// (set gives Always, clear gives Offline). With raw16(raw16), 0x0000000A0003 prints w0 and then
// (w2 w1): "3 (0 10)". Its plain decimal 655363 is 0xA0003. The record has 16 keys.
TEST(AtaAttributesTest, RecordFields) {
    auto db = FakeLookup::standard();
    auto result = table(
        {{.id = 5, .flags = 0x0033, .value = 100, .worst = 99, .threshold = 10, .raw48 = 0x0000000A0003},
         {.id = 1, .flags = 0x0002, .value = 80, .worst = 64, .threshold = 6, .raw48 = 42},
         {.id = 4, .flags = 0x0000}},
        db);
    const auto& r5 = record(result, 0);
    EXPECT_EQ(r5.size(), 16u);
    EXPECT_EQ(stringAt(r5, "ID"), "5");
    EXPECT_EQ(stringAt(r5, "attributeName"), "Reallocated Sector Count");
    EXPECT_EQ(stringAt(r5, "flags"), "0033");
    EXPECT_EQ(stringAt(r5, "value"), "100");
    EXPECT_EQ(stringAt(r5, "worst"), "99");
    EXPECT_EQ(stringAt(r5, "threshold"), "10");
    EXPECT_EQ(stringAt(r5, "type"), "Pre-fail");
    EXPECT_EQ(stringAt(r5, "updated"), "Always");
    EXPECT_EQ(stringAt(r5, "fmt"), "raw16(raw16)");
    EXPECT_EQ(stringAt(r5, "rawValue"), "3 (0 10)");
    EXPECT_EQ(stringAt(r5, "raw"), "655363");
    EXPECT_EQ(stringAt(r5, "min"), "");
    EXPECT_EQ(stringAt(r5, "max"), "");
    EXPECT_EQ(*find(r5, "isRawFail"), Value::u8(1)) << "leading integer 3 is above 0";

    const auto& r1 = record(result, 1);
    EXPECT_EQ(stringAt(r1, "type"), "Old age");
    EXPECT_EQ(stringAt(r1, "updated"), "Always");
    EXPECT_EQ(stringAt(r1, "flags"), "0002");
    const auto& r4 = record(result, 2);
    EXPECT_EQ(stringAt(r4, "updated"), "Offline");
    EXPECT_EQ(stringAt(r4, "attributeName"), "Unknown");
    EXPECT_EQ(stringAt(r4, "fmt"), "raw48");
}

// Values are looked up per field. Attribute 9 takes its name from the default entry and its format
// from the model's entry, while 188 is the other way round. 200 keeps "RAW48" as written yet
// decodes like raw48. Four attributes still cost only one database lookup.
TEST(AtaAttributesTest, NamesAndFormatsComeFromTheEntryThenTheDefaultEntry) {
    auto db = FakeLookup::standard();
    auto result =
        table({{.id = 9, .raw48 = 7384}, {.id = 188, .raw48 = 5}, {.id = 200, .raw48 = 7}, {.id = 1}}, db);
    EXPECT_EQ(stringAt(result, "Model Family"), "Test Family HDD");
    const auto& r9 = record(result, 0);
    EXPECT_EQ(stringAt(r9, "attributeName"), "Power On Hours") << "the entry has no name: the default's";
    EXPECT_EQ(stringAt(r9, "fmt"), "sec2hour");
    EXPECT_EQ(stringAt(r9, "rawValue"), "02:03:04s");
    const auto& r188 = record(result, 1);
    EXPECT_EQ(stringAt(r188, "attributeName"), "Timeouts");
    EXPECT_EQ(stringAt(r188, "fmt"), "raw48") << "the entry has no format: the default's";
    const auto& r200 = record(result, 2);
    EXPECT_EQ(stringAt(r200, "fmt"), "RAW48") << "the name as found";
    EXPECT_EQ(stringAt(r200, "rawValue"), "7");
    EXPECT_EQ(*find(result, "isHDD"), Value::u8(1)) << "Spin Fly Head Thing";
    EXPECT_EQ(db.lookups, 1);
    EXPECT_EQ(db.lastModel, "TEST MODEL X");
}

// "-" appears in three cases: the model is not found, the entry has no family, or there is no
// model and no database. In the last case the default entry is missing too, so the name is
// "Unknown" and the format raw48.
TEST(AtaAttributesTest, NoEntryNoFamilyNoDatabase) {
    auto db = FakeLookup::standard();
    auto result = table({{.id = 9, .raw48 = 77}}, db, "UNKNOWN DRIVE");
    EXPECT_EQ(stringAt(result, "Model Family"), "-");
    EXPECT_EQ(stringAt(record(result, 0), "fmt"), "raw24(raw8)") << "from the default entry";

    result = table({{.id = 9}}, db, "NO FAMILY");
    EXPECT_EQ(stringAt(result, "Model Family"), "-") << "an entry without \"modelfamily\"";

    FakeLookup empty;
    result = table({{.id = 9, .raw48 = 77}}, empty, std::nullopt);
    EXPECT_EQ(stringAt(result, "Model Family"), "-");
    EXPECT_EQ(stringAt(record(result, 0), "attributeName"), "Unknown");
    EXPECT_EQ(stringAt(record(result, 0), "fmt"), "raw48");
    EXPECT_EQ(stringAt(record(result, 0), "rawValue"), "77");
    EXPECT_EQ(*find(result, "isHDD"), Value::u8(0));
}

// min and max carry a leading space. When all raw bytes are 0 they stay empty, and the temperature
// is 0.
TEST(AtaAttributesTest, TemperatureMinMax) {
    auto db = FakeLookup::standard();
    auto result =
        table({{.id = 194, .rawBytes = std::array<std::uint8_t, 6>{0x23, 0, 0x14, 0, 0x32, 0}}}, db);
    const auto& r = record(result, 0);
    EXPECT_EQ(stringAt(r, "rawValue"), "35, 20, 50, 0");
    EXPECT_EQ(stringAt(r, "min"), " 20");
    EXPECT_EQ(stringAt(r, "max"), " 50");
    EXPECT_EQ(*find(result, "temperature"), Value::i32(35));

    result = table({{.id = 194}}, db);
    EXPECT_EQ(stringAt(record(result, 0), "rawValue"), "0, 0, 0, 0");
    EXPECT_EQ(stringAt(record(result, 0), "min"), "");
    EXPECT_EQ(stringAt(record(result, 0), "max"), "");
    EXPECT_EQ(*find(result, "temperature"), Value::i32(0));
}

// Attribute 194 serves when its r0 is not 0; otherwise 190 does. Among repeated 194 slots the last
// one wins, and only r0 counts, so 0x02FF gives 0xFF = 255.
TEST(AtaAttributesTest, TemperaturePicks) {
    auto db = FakeLookup::standard();
    auto temp = [&](std::vector<Attr> attrs) { return *find(table(attrs, db), "temperature"); };
    EXPECT_EQ(temp({{.id = 194, .raw48 = 40}, {.id = 190, .raw48 = 30}}), Value::i32(40));
    EXPECT_EQ(temp({{.id = 194, .raw48 = 0x1400}, {.id = 190, .raw48 = 30}}), Value::i32(30))
        << "194's r0 is 0: 190 serves";
    EXPECT_EQ(temp({{.id = 190, .raw48 = 31}}), Value::i32(31));
    EXPECT_EQ(temp({{.id = 5}}), Value::i32(0));
    EXPECT_EQ(temp({{.id = 194, .raw48 = 20}, {.id = 194, .raw48 = 25}}), Value::i32(25))
        << "the last slot wins";
    EXPECT_EQ(temp({{.id = 194, .raw48 = 0x0000000002FF}}), Value::i32(255)) << "r0, not the decoded value";
}

// powerOnHours is attribute 9's decoded text (3600 s through sec2hour gives "01:00:00s"). A
// missing attribute 12 gives 0, but a missing 199 gives -1. The dictionary holds 11 top-level
// keys, and the 48-bit maximum is clamped to 2147483647.
TEST(AtaAttributesTest, DriveWidePicksAndTheirTypes) {
    auto db = FakeLookup::standard();
    auto result = table({{.id = 12, .raw48 = 1181}, {.id = 199, .raw48 = 3}, {.id = 9, .raw48 = 3600}}, db);
    EXPECT_EQ(*find(result, "powerCycleCount"), Value::i32(1181));
    EXPECT_EQ(*find(result, "crcErrorCount"), Value::i32(3));
    EXPECT_EQ(*find(result, "powerOnHours"), Value("01:00:00s"));
    EXPECT_EQ(*find(result, "attributesDataStructureRev"), Value::u16(16));
    EXPECT_EQ(*find(result, "isEnabledAttributes"), Value::i32(1));
    EXPECT_EQ(*find(result, "isHDD"), Value::u8(0));
    EXPECT_EQ(result.size(), 11u);

    result = table({{.id = 5}}, db);
    EXPECT_EQ(*find(result, "powerCycleCount"), Value::i32(0));
    EXPECT_EQ(*find(result, "crcErrorCount"), Value::i32(-1));
    EXPECT_EQ(*find(result, "powerOnHours"), Value(""));

    result = table({{.id = 12, .raw48 = 0xFFFFFFFFFFFFull}}, db);
    EXPECT_EQ(*find(result, "powerCycleCount"), Value::i32(2147483647)) << "clamped like intValue";
}

// The array keeps all three slots. vsaDict is keyed by the attribute number as text, so the later
// slot replaces the earlier one there, while vsaStatus still counts the earlier slot's raw
// failure.
TEST(AtaAttributesTest, DuplicatedAttributeNumber) {
    auto db = FakeLookup::standard();
    auto result = table({{.id = 5, .raw48 = 1}, {.id = 9}, {.id = 5, .raw48 = 0}}, db);
    EXPECT_EQ(find(result, "vendorspecificAttributes")->array()->size(), 3u);
    const auto* vsa = find(result, "vsaDict")->dictionary();
    EXPECT_EQ(vsa->size(), 2u);
    EXPECT_EQ(stringAt(*find(*vsa, "5")->dictionary(), "rawValue"), "0 (0 0)") << "the later slot";
    EXPECT_EQ(*find(result, "vsaStatus"), Value::u8(1)) << "the earlier slot still counted";
}

// A slot with id 0 is skipped. With revision 0 nothing is built even though an attribute is
// present, and every summary value is 0.
TEST(AtaAttributesTest, EmptySlotsAreSkippedAndRevisionZeroBuildsNothing) {
    auto db = FakeLookup::standard();
    auto s = smartSectors(16, {{.id = 0}, {.id = 12, .raw48 = 3}});
    auto result = attributesModel(s.data, s.thresholds, db, std::nullopt, std::nullopt);
    EXPECT_EQ(find(result, "vendorspecificAttributes")->array()->size(), 1u);

    result = table({{.id = 5, .raw48 = 1}}, db, "TEST MODEL X", 0);
    EXPECT_TRUE(find(result, "vendorspecificAttributes")->array()->empty());
    EXPECT_TRUE(find(result, "vsaDict")->dictionary()->empty());
    EXPECT_EQ(*find(result, "isEnabledAttributes"), Value::i32(0));
    EXPECT_EQ(*find(result, "vsaStatus"), Value::u8(0));
    EXPECT_EQ(*find(result, "attributesDataStructureRev"), Value::u16(0));
}

// Byte 2 is the id of the first entry in the thresholds sector, after its two-byte revision. The
// threshold is taken from the same slot position whatever id the sector names there, so value 8
// against threshold 10 gives "FAILING NOW".
TEST(AtaAttributesTest, ThresholdComesFromTheSameSlot) {
    auto db = FakeLookup::standard();
    auto s = smartSectors(16, {{.id = 5, .value = 8, .threshold = 10}});
    s.thresholds[2] = 99;  // the thresholds sector names another attribute in that slot
    auto result = attributesModel(s.data, s.thresholds, db, std::nullopt, std::nullopt);
    EXPECT_EQ(stringAt(record(result, 0), "threshold"), "10");
    EXPECT_EQ(stringAt(record(result, 0), "condition"), "FAILING NOW");
}

}  // namespace
}  // namespace kelvane::driveaccess
