// Every recorded NVMe controller of fixtures/drives/nvme read through tsNVMe, as the agent and
// `kelvane-probe nvme` read them, with what each fixture is there to show.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "driveaccess/nvme/ts_nvme.h"
#include "eventlog/ts_log.h"
#include "foundation/value_json.h"
#include "platform/registry_tree.h"
#include "platform/sim/recorded_nvme_drive.h"

namespace kelvane::driveaccess {
namespace {

namespace fs = std::filesystem;
namespace sim = platform::sim;

// KELVANE_SOURCE_DIR comes from the build. Each subdirectory here that has a drive.toml is one
// fixture.
const fs::path kFixtures = fs::path(KELVANE_SOURCE_DIR) / "fixtures/drives/nvme";

// Holds everything one read leaves behind: the reading, the captured log lines, and the
// retained-object count, which is -1 until the read sets it.
struct Read {
    NvmeReading reading;
    std::vector<std::string> log;
    int retained = -1;
    const Dictionary& v() const { return reading.values; }
    // slot() and state() index the firmwareSlots and powerStates arrays from 0.
    const Dictionary& slot(std::size_t i) const {
        return *v().at("firmwareSlots").array()->at(i).dictionary();
    }
    const Dictionary& state(std::size_t i) const {
        return *v().at("powerStates").array()->at(i).dictionary();
    }
};

// Installs a capturing log sink and builds a registry tree with a simulated NVMe stack named
// disk0. The stack is given the recorded drive's registry properties, or an empty dictionary if it
// has none. The drive is then attached as the plugin and read through tsNVMe. The inner scope
// destroys tree, plugins and drive while the capture is still installed, so lines logged during
// teardown are also collected before the previous sink is restored.
Read readFixture(const char* name) {
    auto previous = tsLog::sink();
    auto capture = std::make_shared<EventLogCapture>();
    tsLog::install(capture);
    Read r;
    {
        // The tree is handed a callable that drops every std::function passed to it.
        platform::RegistryTree tree([](std::function<void()>) {});
        auto drive = sim::RecordedNvmeDrive::load(kFixtures / name);
        const auto stack =
            sim::addNvmeStack(tree, tree.root(), "disk0", drive.registryProperties().value_or(Dictionary{}));
        sim::RecordedNvmePlugins plugins;
        plugins.attach(stack.device, std::move(drive));
        r.reading = tsNVMe(tree, plugins).read("disk0");
        // Counted while the tree is still alive. Any object the read left retained makes this
        // non-zero.
        r.retained = tree.retainedObjectCount();
    }
    r.log = capture->messages();
    tsLog::install(previous);
    return r;
}

class NvmeEveryFixtureTest : public testing::TestWithParam<std::string> {};

// What holds for every fixture: the dictionary serialises as strict UTF-8 JSON, nothing stays
// retained, and a complete reading has every table.
TEST_P(NvmeEveryFixtureTest, ReadsCleanly) {
    // Dumping to a JSON string throws on bytes that are not valid UTF-8, so text decoding is
    // checked for every fixture. The full key set and an empty log are required only for a
    // complete reading. "NVMe SMART Capable" must be present even when a step failed.
    const auto r = readFixture(GetParam().c_str());
    EXPECT_EQ(r.retained, 0);
    EXPECT_NO_THROW((void)toJson(Value(r.v())).dump());
    EXPECT_EQ(r.v().at("NVMe SMART Capable"), Value(true));
    if (r.reading.outcome == NvmeReadOutcome::Complete) {
        for (auto key :
             {"vid", "sn", "mn", "fr", "nvmeIFRev", "attributeHealth", "percentRemaining", "temp_oC",
              "powerStates", "firmwareSlots", "firmwareSlotCount", "errorLog", "vsaDict"})
            EXPECT_TRUE(r.v().contains(key)) << key;
        EXPECT_EQ(r.v().at("vsaDict").dictionary()->size(), 16u);
        EXPECT_TRUE(r.log.empty());
    }
}

// Sorted because directory_iterator gives no fixed order, and the instantiated test list should
// stay stable.
std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kFixtures))
        if (fs::exists(e.path() / "drive.toml")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Hyphens become underscores so that each fixture name is a valid test name.
INSTANTIATE_TEST_SUITE_P(All, NvmeEveryFixtureTest, testing::ValuesIn(fixtureNames()), [](const auto& info) {
    std::string n = info.param;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
});

// The default internal drive is expected to read completely with the values shown.
TEST(NvmeFixtureTest, DefaultInternalDrive) {
    const auto r = readFixture("default-internal");
    ASSERT_EQ(r.reading.outcome, NvmeReadOutcome::Complete);
    EXPECT_EQ(r.v().at("mn"), Value("APPLE SSD AP0512Q"));
    EXPECT_EQ(r.v().at("vid"), Value("106b"));
    EXPECT_EQ(r.v().at("Medium Type"), Value("Solid State"));
    EXPECT_EQ(r.v().at("Physical Interconnect"), Value("Apple Fabric"));
    EXPECT_EQ(r.v().at("Logical Block Size"), Value::u64(4096));
    EXPECT_EQ(r.v().at("percentUsed"), Value::u8(3));
    EXPECT_EQ(r.v().at("attributeHealth"), Value("Passed"));
    EXPECT_EQ(r.v().at("vsaDict").find("6")->find("value")->stringOr(), "97");
    EXPECT_EQ(r.v().at("powerStates").array()->size(), 3u);
    EXPECT_EQ(r.v().at("errorLog"), Value(Array{}));
    EXPECT_EQ(r.slot(0).at("firmwareRevision"), Value("1381.100"));
    // totalBytesRead is the low half of data units read times 512000: 48213337 × 512000.
    EXPECT_EQ(r.v().at("totalBytesRead"), Value::u64(48213337ull * 512000));
}

// worn-97 expects a remaining percentage of 3 and row 5's value "97". In used-beyond-100, 150 used
// floors remaining at 0. Only the low half of data units read is multiplied, so 0x123456789abcdef0
// × 512000 wraps modulo 2^64, and the high half of 1 has no effect.
TEST(NvmeFixtureTest, WornAndBeyondEndurance) {
    const auto worn = readFixture("worn-97");
    EXPECT_EQ(worn.v().at("percentRemaining"), Value::u8(3));
    EXPECT_EQ(worn.v().at("vsaDict").find("5")->find("value")->stringOr(), "97");

    const auto beyond = readFixture("used-beyond-100");
    EXPECT_EQ(beyond.v().at("percentUsed"), Value::u8(150));
    EXPECT_EQ(beyond.v().at("percentRemaining"), Value::u8(0));
    EXPECT_EQ(beyond.v().at("vsaDict").find("6")->find("value")->stringOr(), "0");
    EXPECT_EQ(beyond.v().at("dataUnitsReadLo"), Value::u64(0x123456789abcdef0ull));
    EXPECT_EQ(beyond.v().at("dataUnitsReadHi"), Value::u64(1));
    EXPECT_EQ(beyond.v().at("totalBytesRead"), Value::u64(0x123456789abcdef0ull * 512000));  // wrapped
}

// `key` is the health key for the masked bit and `masked` is that bit's own value, not 1. The 0x20
// case checks criticalWarning itself and stays "Passed".
struct WarningFixture {
    const char* name;
    const char* key;
    std::uint8_t masked;
    const char* health;
};

class NvmeWarningFixtureTest : public testing::TestWithParam<WarningFixture> {};

TEST_P(NvmeWarningFixtureTest, CriticalWarning) {
    const auto r = readFixture(GetParam().name);
    EXPECT_EQ(r.v().at(GetParam().key), Value::u8(GetParam().masked));
    EXPECT_EQ(r.v().at("attributeHealth"), Value(GetParam().health));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NvmeWarningFixtureTest,
                         testing::Values(WarningFixture{"critical-01-low-spare", "lowSpare", 1, "Warning"},
                                         WarningFixture{"critical-02-temperature", "overTemp", 2, "Warning"},
                                         WarningFixture{"critical-08-read-only", "readOnly", 8, "Failed"},
                                         WarningFixture{"critical-20-pmr", "criticalWarning", 0x20,
                                                        "Passed"}));

// npss 0 yields one state, so the list holds npss + 1 entries. mp is the raw field times the mps
// scale: 2500 × 0.0001 in npss-0 and 750 × 0.01 in state 0 of npss-4.
TEST(NvmeFixtureTest, PowerStates) {
    const auto zero = readFixture("npss-0");
    ASSERT_EQ(zero.v().at("powerStates").array()->size(), 1u);
    EXPECT_EQ(zero.state(0).at("mps"), Value(0.0001f));
    EXPECT_EQ(zero.state(0).at("nops"), Value::u8(0));
    EXPECT_EQ(zero.state(0).at("mp"), Value(2500 * 0.0001f));

    const auto four = readFixture("npss-4");
    ASSERT_EQ(four.v().at("powerStates").array()->size(), 5u);
    EXPECT_EQ(four.state(4).at("state"), Value::u32(4));
    EXPECT_EQ(four.state(2).at("nops"), Value::u8(1));
    EXPECT_EQ(four.state(3).at("nops"), Value::u8(0));
    EXPECT_EQ(four.state(0).at("mp"), Value(750 * 0.01f));
}

// With one slot, that slot is active even though activeFirmwareSlot reads 0. In the several-slots
// fixture, slot 3's revision comes from "fr".
TEST(NvmeFixtureTest, FirmwareSlots) {
    const auto one = readFixture("firmware-one-slot");
    EXPECT_EQ(one.v().at("activeFirmwareSlot"), Value::u8(0));
    ASSERT_EQ(one.v().at("firmwareSlotCount"), Value::u8(1));
    EXPECT_EQ(one.slot(0).at("active"), Value("Yes"));
    EXPECT_EQ(one.slot(0).at("readOnly"), Value("Yes"));

    const auto several = readFixture("firmware-several-slots");
    ASSERT_EQ(several.v().at("firmwareSlotCount"), Value::u8(3));
    EXPECT_EQ(several.v().at("activeFirmwareSlot"), Value::u8(2));
    EXPECT_EQ(several.v().at("nextFirmwareSlot"), Value::u8(3));
    EXPECT_EQ(several.slot(0).at("active"), Value("No"));
    EXPECT_EQ(several.slot(1).at("active"), Value("Yes"));
    EXPECT_EQ(several.slot(0).at("firmwareRevision"), Value("1381.040"));
    EXPECT_EQ(several.slot(2).at("firmwareRevision"), Value("1381.120"));  // empty slot: "fr"
}

// elpe-0 gives an empty errorLog. elpe-3 holds three entries, of which one has error count 0, so
// two come back.
TEST(NvmeFixtureTest, ErrorLogs) {
    EXPECT_EQ(readFixture("elpe-0").v().at("errorLog"), Value(Array{}));
    const auto three = readFixture("elpe-3");
    const auto* errors = three.v().at("errorLog").array();
    ASSERT_EQ(errors->size(), 2u);
    const Dictionary first{{"errorCount", Value::u64(12)}, {"sqid", Value::u16(1)},
                           {"cmdid", Value("1a2b")},       {"status", Value("4281")},
                           {"pel", Value("0024")},         {"lba", Value::u64(0x12345678)},
                           {"nsid", Value("00000001")},    {"vsia", Value("00")}};
    EXPECT_EQ(*errors->at(0).dictionary(), first);
    EXPECT_EQ(errors->at(1).find("errorCount")->toUInt64(), 11u);
    EXPECT_EQ(*errors->at(1).find("nsid"), Value("ffffffff"));
}

// The four sequence codes are logged as 8-digit lowercase hex, and only the identify code is
// non-zero. The reading keeps only the registry-property keys, with no identify or health keys.
TEST(NvmeFixtureTest, IdentifyFailureLeavesRegistryKeysAndOneLine) {
    const auto r = readFixture("identify-failure");
    EXPECT_EQ(r.reading.outcome, NvmeReadOutcome::SequenceFailed);
    EXPECT_EQ(
        r.log,
        std::vector<std::string>{
            "readNVMe bsd: disk0 error  plugin: 00000000 query: 00000000 ident: e00002ca data: 00000000 "});
    const Dictionary registryKeys{
        {"NVMe SMART Capable", Value(true)},
        {"Logical Block Size", Value::u64(4096)},
        {"Physical Block Size", Value::u64(4096)},
        {"Product Name", Value("APPLE SSD AP0512Q")},
        {"Product Revision Level", Value("1381.100")},
        {"Serial Number", Value("C0293460JYYMVQ8AF")},
        {"Medium Type", Value("Solid State")},
        {"Physical Interconnect", Value("Apple Fabric")},
        {"Physical Interconnect Location", Value("Internal")},
    };
    EXPECT_EQ(r.v(), registryKeys);
}

// The fourth code belongs to the data read. Even identify keys such as "vid" are absent when it
// fails.
TEST(NvmeFixtureTest, SmartReadFailure) {
    const auto r = readFixture("smart-read-failure");
    EXPECT_EQ(r.reading.codes, (NvmeSequenceCodes{0, 0, 0, 0xE00002D6}));
    EXPECT_EQ(
        r.log,
        std::vector<std::string>{
            "readNVMe bsd: disk0 error  plugin: 00000000 query: 00000000 ident: 00000000 data: e00002d6 "});
    EXPECT_FALSE(r.v().contains("vid"));
}

// Serial, model and revision bytes are each decoded as single code points, for example 0xFF
// becomes C3 BF. npss 40 still gives only 32 power states. mdts 0 follows the identify rule for a
// size byte of 32 or more.
TEST(NvmeFixtureTest, OddText) {
    const auto r = readFixture("odd-text");
    EXPECT_EQ(r.v().at("sn"), Value("SN\xc3\xbfx\xc2\x80\xc3\xa9"));
    EXPECT_EQ(r.v().at("mn"), Value("MODEL\xc3\xa2\xc2\x82"));
    EXPECT_EQ(r.slot(0).at("firmwareRevision"), Value("13\xc3\xa9"
                                                      "1.100"));
    EXPECT_EQ(r.v().at("mdts"), Value::u32(0));
    EXPECT_EQ(r.v().at("npss"), Value::u8(40));
    EXPECT_EQ(r.v().at("powerStates").array()->size(), 32u);
}

// temp_oC is kelvin minus 273.15, so 49.85 means 323 K. The firmware revision keeps its trailing
// blanks.
TEST(NvmeFixtureTest, QemuEmulatedController) {
    const auto r = readFixture("qemu-emulated");
    EXPECT_EQ(r.v().at("mn"), Value("QEMU NVMe Ctrl"));
    EXPECT_EQ(r.v().at("vid"), Value("1b36"));
    EXPECT_EQ(r.v().at("availableSpare"), Value::u8(0));
    EXPECT_NEAR(r.v().at("temp_oC").toDouble(), 49.85, 1e-9);
    EXPECT_EQ(r.slot(0).at("firmwareRevision"), Value("1.0     "));
    EXPECT_EQ(r.v().at("percentRemaining"), Value::u8(100));
}

// The binary files match their drive.toml descriptions (skipped where python3 3.11 is absent).
TEST(NvmeFixtureTest, BuffersMatchTheirDescriptions) {
    // std::system returns non-zero when python3 or its tomllib module is missing, and the test
    // then skips.
    if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with tomllib needed";
    // The checker runs in --check mode over the whole fixture directory and must exit with status
    // 0.
    const std::string command =
        "python3 '" + (fs::path(KELVANE_SOURCE_DIR) / "tools/nvme-buffers/nvme_buffers.py").string() +
        "' --check '" + kFixtures.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace kelvane::driveaccess
