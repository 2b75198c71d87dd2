// The NVMe "vsaDict": 16 rows in the ATA attribute shape.

#include <gtest/gtest.h>

#include "driveaccess/nvme/nvme_attribute_table.h"
#include "driveaccess/nvme/nvme_health.h"

namespace kelvane::driveaccess {
namespace {

// Writes the low `width` bytes of `value` at `offset`, least significant first. For example,
// putLE(b, 1, 310, 2) stores 0x36 at byte 1 and 0x01 at byte 2, because 310 is 0x0136.
void putLE(platform::Sector& b, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One expected row. `source` is the health key the row is drawn from and only labels a failure.
// `raw` is the exact typed Value the row must carry. `value` is the expected text of the row's
// `value` field.
struct RowCase {
    const char* id;
    const char* name;
    const char* source;
    Value raw;
    const char* value;
};

class NvmeAttributeRowTest : public testing::TestWithParam<RowCase> {
  protected:
    // Builds the table from a log where every field differs: warning 2, temperature 310, spare 88,
    // threshold 10, percent used 3. Each counter's low half holds offset*1000+1, so a row fed from
    // the wrong counter shows up at once (offset 64 gives 64001).
    static Dictionary table() {
        platform::Sector b{};
        b[0] = 0x02;
        putLE(b, 1, 310, 2);
        b[3] = 88, b[4] = 10, b[5] = 3;
        // Steps of 16 fill only the low halves, at 32, 48 and so on up to 176, which makes ten
        // counters.
        for (std::size_t offset = 32; offset <= 176; offset += 16) putLE(b, offset, offset * 1000 + 1, 8);
        putLE(b, 40, 99, 8);  // a high half, which no row shows
        Dictionary health;
        addHealthKeys(health, decodeHealth(b));
        return nvmeAttributeTable(health);
    }
};

// Each row is looked up by its decimal `ID` key and compared whole against the expected
// dictionary.
TEST_P(NvmeAttributeRowTest, RowShape) {
    const auto& c = GetParam();
    const auto t = table();
    // Stops the test before at() is reached when the id is missing.
    ASSERT_TRUE(t.contains(c.id));
    // Only ID, name, value and raw vary between rows. threshold, rawValue and fmt are fixed, and
    // because the whole dictionary is compared, any extra key also fails.
    const Dictionary want{
        {"ID", Value(c.id)},
        {"attributeName", Value(c.name)},
        {"value", Value(c.value)},
        {"threshold", Value("0")},
        {"raw", c.raw},
        {"rawValue", Value("0")},
        {"fmt", Value("")},
    };
    EXPECT_EQ(*t.at(c.id).dictionary(), want) << c.source;
}

// `value` stays "0" except for percentUsed and percentLeft, which repeat their raw number.
// percentLeft's 97 is 100 - 3. Case names become id0, id1, id3 and so on.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvmeAttributeRowTest,
    testing::Values(RowCase{"0", "criticalWarning", "criticalWarning", Value::u8(2), "0"},
                    RowCase{"1", "temperature", "temperature", Value::u16(310), "0"},
                    RowCase{"3", "availableSpare", "availableSpare", Value::u8(88), "0"},
                    RowCase{"4", "spareThreshold", "spareThreshold", Value::u8(10), "0"},
                    RowCase{"5", "percentUsed", "percentUsed", Value::u8(3), "3"},
                    RowCase{"6", "percentLeft", "percentRemaining", Value::u8(97), "97"},
                    RowCase{"32", "dataUnitsRead", "dataUnitsReadLo", Value::u64(32001), "0"},
                    RowCase{"48", "dataUnitsWrite", "dataUnitsWriteLo", Value::u64(48001), "0"},
                    RowCase{"64", "hostReads", "hostReadsLo", Value::u64(64001), "0"},
                    RowCase{"80", "hostWrites", "hostWritesLo", Value::u64(80001), "0"},
                    RowCase{"96", "controllerBusy", "controllerBusyLo", Value::u64(96001), "0"},
                    RowCase{"112", "powerCycles", "powerCyclesLo", Value::u64(112001), "0"},
                    RowCase{"128", "powerOnHours", "powerOnHoursLo", Value::u64(128001), "0"},
                    RowCase{"144", "unsafeShutdowns", "unsafeShutdownsLo", Value::u64(144001), "0"},
                    RowCase{"160", "mediaErrors", "mediaErrorsLo", Value::u64(160001), "0"},
                    RowCase{"176", "lifetimeErrors", "lifetimeErrorsLo", Value::u64(176001), "0"}),
    [](const auto& info) { return std::string("id") + info.param.id; });

// An all-zero log still yields all 16 rows. Each row's raw is an integer Value, never text, and
// its ID equals its key.
TEST(NvmeAttributeTableTest, SixteenRowsRawIsTheNumberNotText) {
    Dictionary health;
    addHealthKeys(health, decodeHealth(platform::Sector{}));
    const auto t = nvmeAttributeTable(health);
    EXPECT_EQ(t.size(), 16u);
    for (const auto& [id, row] : t) {
        EXPECT_TRUE(row.find("raw")->isInteger()) << id;
        EXPECT_EQ(row.find("ID")->stringOr(), id);
    }
}

// With percentUsed at 150, row 5 shows "150", while row 6 floors at 0 in both value and raw
// instead of going negative.
TEST(NvmeAttributeTableTest, WornDriveValues) {
    platform::Sector b{};
    b[5] = 150;
    Dictionary health;
    addHealthKeys(health, decodeHealth(b));
    const auto t = nvmeAttributeTable(health);
    EXPECT_EQ(t.at("5").find("value")->stringOr(), "150");
    EXPECT_EQ(t.at("6").find("value")->stringOr(), "0");
    EXPECT_EQ(*t.at("6").find("raw"), Value::u8(0));
}

}  // namespace
}  // namespace kelvane::driveaccess
