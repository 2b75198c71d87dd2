// The sim world's recorded ATA drive (DESIGN.md §6) and the fixtures built by
// tools/ata-sectors, read through tsSMART the way `kelvane-probe ata` reads them.

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ata_test_support.h"
#include "driveaccess/ata/selftest_state.h"
#include "driveaccess/ata/ts_smart.h"
#include "foundation/value_json.h"
#include "platform/sim/recorded_ata_drive.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;
using platform::sim::RecordedAtaComputer;
using platform::sim::RecordedAtaDrive;
using platform::sim::RecordedDriveError;

// The error a folder gives, or "" when it loads.
std::string loadError(const std::filesystem::path& folder) {
    // Every check runs inside the constructor, so building the drive is enough to surface a load
    // error.
    try {
        RecordedAtaDrive drive(folder);
        return "";
    } catch (const RecordedDriveError& e) {
        return e.what();
    }
}

// Empty contents give a folder that loads. Each later step rewrites the whole folder before
// breaking one file, so only that file can cause the error.
TEST(AtaRecordedDriveTest, MissingShortAndLongFilesAreClearErrors) {
    TempDir dir;
    writeDriveFolder(dir.path(), {});
    EXPECT_EQ(loadError(dir.path()), "");

    std::filesystem::remove(dir.path() / "identify.bin");
    auto e = loadError(dir.path());
    EXPECT_NE(e.find("identify.bin is missing"), std::string::npos) << e;

    // Rewriting brings identify.bin back, so the next error can only come from the short sector.
    writeDriveFolder(dir.path(), {});
    Sector s{};
    writeFile(dir.path() / "smart-data.bin", s.data(), 100);
    e = loadError(dir.path());
    EXPECT_NE(e.find("smart-data.bin has 100 bytes, expected 512 (truncated)"), std::string::npos) << e;

    writeDriveFolder(dir.path(), {});
    // A 600-byte sector is reported against 512 without "(truncated)", a word kept for files that
    // are too short.
    std::string long_(600, 'x');
    writeText(dir.path() / "log-01.bin", long_);
    e = loadError(dir.path());
    EXPECT_NE(e.find("log-01.bin has 600 bytes, expected 512"), std::string::npos) << e;
    EXPECT_EQ(e.find("truncated"), std::string::npos);

    // A path that does not exist gets the same "is not a folder" message as a path that is not a
    // directory.
    EXPECT_NE(loadError(dir.path() / "nowhere").find("is not a folder"), std::string::npos);
}

TEST(AtaRecordedDriveTest, MalformedDescriptionsAreClearErrors) {
    struct Case {
        DriveFolderContents contents;
        const char* message;
    };
    // The helper starts from default contents and applies one change, so each case differs from a
    // loading folder in a single field.
    auto with = [](auto change) {
        DriveFolderContents contents;
        change(contents);
        return contents;
    };
    // 4294967296 is 2^32, one past the largest 32-bit status. Likewise "256" is one past a byte,
    // so both sit just over their limits.
    const Case cases[] = {
        {with([](auto& s) { s.statusJson = "{\"SMARTReadDat\": 1}"; }), "unknown operation 'SMARTReadDat'"},
        {with([](auto& s) { s.statusJson = "{\"SMARTReadData\": \"often\"}"; }), "is not a 32-bit status"},
        {with([](auto& s) { s.statusJson = "{\"SMARTReadData\": 4294967296}"; }), "is not a 32-bit status"},
        {with([](auto& s) { s.statusJson = "[1, 2"; }), "is not valid JSON"},
        {with([](auto& s) { s.statusJson = "{\"SMARTReadLogAtAddress\": {\"x\": 1}}"; }),
         "'x' is not a log address"},
        {with([](auto& s) { s.returnStatus = "yes"; }), "expected one byte"},
        {with([](auto& s) { s.returnStatus = "256"; }), "expected one byte"},
        {with([](auto& s) { s.selftestJson = "{\"conveyance\": {\"byte363\": [0]}}"; }),
         "unknown test 'conveyance'"},
        {with([](auto& s) { s.selftestJson = "{\"short\": {\"byte363\": []}}"; }), "non-empty \"byte363\""},
        {with([](auto& s) { s.selftestJson = "{\"short\": {\"byte363\": [300]}}"; }), "is not a byte"},
        {with([](auto& s) { s.selftestJson = "{\"short\": {\"byte363\": [0], \"log\": \"gone.bin\"}}"; }),
         "gone.bin is missing"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeDriveFolder(dir.path(), c.contents);
        auto e = loadError(dir.path());
        EXPECT_NE(e.find(c.message), std::string::npos) << "got: " << e;
    }
}

// What can stand in a file's place: a folder, a link to an endless device, a FIFO nobody writes.
enum class Impostor { Folder, DevZero, Fifo };

// The real file is removed first so the impostor can take its exact path. ASSERT_EQ here leaves
// only this function on failure, not the test.
void putImpostor(const std::filesystem::path& file, Impostor impostor) {
    std::filesystem::remove(file);
    switch (impostor) {
        case Impostor::Folder:
            std::filesystem::create_directory(file);
            break;
        case Impostor::DevZero:
            // /dev/zero never ends. The expected message requires the file type to be checked
            // before any read, or loading would not stop.
            std::filesystem::create_symlink("/dev/zero", file);
            break;
        // Opening a FIFO for reading with no writer blocks, so the loader must refuse it without
        // opening it for a read.
        case Impostor::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            break;
    }
}

TEST(AtaRecordedDriveTest, OnlyRegularFilesOfTheirSizeAreRead) {
    struct Case {
        const char* file;
        Impostor impostor;
    };
    // Required and optional sectors, the return status, both descriptions and a self-test log.
    const Case cases[] = {
        {"identify.bin", Impostor::Folder},       {"smart-data.bin", Impostor::DevZero},
        {"smart-thresholds.bin", Impostor::Fifo}, {"log-06.bin", Impostor::Folder},
        {"return-status", Impostor::DevZero},     {"status.json", Impostor::Fifo},
        {"selftest.json", Impostor::DevZero},     {"end-log.bin", Impostor::Fifo},
    };
    // Each case first asserts a folder that loads and then replaces exactly one file, so the error
    // names that file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        DriveFolderContents contents;
        // The self-test description names end-log.bin so that the end log is also opened at load
        // and can be replaced.
        contents.selftestJson = R"({"short": {"byte363": [0], "log": "end-log.bin"}})";
        writeDriveFolder(dir.path(), contents);
        writeSector(dir.path() / "end-log.bin", Sector{});
        ASSERT_EQ(loadError(dir.path()), "");
        putImpostor(dir.path() / c.file, c.impostor);
        auto e = loadError(dir.path());
        EXPECT_NE(e.find(std::string(c.file) + " is not a regular file"), std::string::npos) << e;
    }

    TempDir dir;
    DriveFolderContents contents;
    // 100 blanks and a "1" make 101 bytes of text that would otherwise read as a byte, so only the
    // 64-byte cap can reject it.
    contents.returnStatus = std::string(100, ' ') + "1";
    writeDriveFolder(dir.path(), contents);
    auto e = loadError(dir.path());
    EXPECT_NE(e.find("return-status is larger than 64 bytes"), std::string::npos) << e;
}

// status.json gives an operation a return code, as a hex string or as a number. "0xe00002ca" must
// equal kIOReturnIOError. 3758097090 is 0xE00002C2 and is returned as is for log 6 only.
TEST(AtaRecordedDriveTest, StatusesFromTheFolderAndFromCode) {
    TempDir dir;
    DriveFolderContents contents;
    contents.statusJson = R"({"SMARTReadData": "0xe00002ca", "SMARTReadLogAtAddress": {"6": 3758097090}})";
    Sector log{};
    contents.logs = {{1, log}, {6, log}};
    writeDriveFolder(dir.path(), contents);
    RecordedAtaDrive drive(dir.path());
    std::unique_ptr<platform::AtaSmartInterface> sif;
    ASSERT_EQ(drive.open(sif), 0u);
    Sector buffer{};
    // Filling with 0x77 shows any byte a failing call writes.
    buffer.fill(0x77);
    EXPECT_EQ(sif->SMARTReadData(buffer), platform::kIOReturnIOError);
    EXPECT_EQ(buffer[0], 0x77) << "a failing operation leaves its buffer alone";
    EXPECT_EQ(sif->SMARTReadLogAtAddress(6, buffer.data(), 512), 0xE00002C2u);
    EXPECT_EQ(sif->SMARTReadLogAtAddress(1, buffer.data(), 512), 0u);
    // Log 0 has no file, so reading it fails with a device error, not a zeroed sector.
    EXPECT_EQ(sif->SMARTReadLogAtAddress(0, buffer.data(), 512), platform::kIOReturnDeviceError)
        << "no log-00.bin";
    // Log 1 exists, yet a 513-byte length is refused as a bad argument.
    EXPECT_EQ(sif->SMARTReadLogAtAddress(1, buffer.data(), 513), platform::kIOReturnBadArgument);

    // failOperation with 0 clears a failure. It acts on an interface opened earlier, so each call
    // must consult the drive's current failures.
    drive.failOperation("SMARTReadData", 0);
    EXPECT_EQ(sif->SMARTReadData(buffer), 0u) << "cleared from code, on an interface opened before";
    drive.failOperation("GetATAIdentifyData", platform::kIOReturnTimeout);
    std::uint32_t got = 0;
    EXPECT_EQ(sif->GetATAIdentifyData(buffer.data(), 512, &got), platform::kIOReturnTimeout);
    // An operation name the drive does not know throws instead of being ignored.
    EXPECT_THROW(drive.failOperation("Format", 1), std::invalid_argument);
    // The open interface counts as one connection. Destroying it drops the count to 0 and journals
    // "Release" last.
    EXPECT_EQ(drive.openConnections(), 1);
    sif.reset();
    EXPECT_EQ(drive.openConnections(), 0);
    EXPECT_EQ(drive.journal().back(), "Release");
}

// A bare number in byte363 lasts one read, and {"value", "ticks"} lasts that many reads. Each
// SMARTReadData advances one tick, and the last value holds: 249 once, 248 twice, then 0 from then
// on.
TEST(AtaRecordedDriveTest, ScriptedSelfTestReportsByte363TickByTick) {
    TempDir dir;
    DriveFolderContents contents;
    contents.selftestJson =
        R"({"short": {"byte363": [249, {"value": 248, "ticks": 2}, 0], "log": "after.bin"}})";
    writeDriveFolder(dir.path(), contents);
    Sector after{};
    after[0] = 1;
    after[508] = 1;
    writeSector(dir.path() / "after.bin", after);
    RecordedAtaDrive drive(dir.path());
    std::unique_ptr<platform::AtaSmartInterface> sif;
    ASSERT_EQ(drive.open(sif), 0u);
    Sector data{};
    ASSERT_EQ(sif->SMARTReadData(data), 0u);
    EXPECT_EQ(data[363], 0);
    // Passing true starts a test the script does not cover, so byte 363 follows the clock, which
    // has not moved, and stays at 0xF9.
    EXPECT_EQ(sif->SMARTExecuteOffLineImmediate(true), 0u);
    ASSERT_EQ(sif->SMARTReadData(data), 0u);
    EXPECT_EQ(data[363], 0xF9) << "no extended script: the test runs by the drive's polling time";

    // Passing false starts the scripted test, which replaces the running one.
    ASSERT_EQ(sif->SMARTExecuteOffLineImmediate(false), 0u);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(sif->SMARTReadData(data), 0u);
        seen.push_back(data[363]);
        // Byte 363 changes between reads, so the sector checksum must be recomputed on every read.
        EXPECT_EQ(sif->SMARTValidateReadData(data), 0u) << "the checksum follows byte 363";
    }
    EXPECT_EQ(seen, (std::vector<int>{249, 248, 248, 0, 0}));
    Sector log{};
    ASSERT_EQ(sif->SMARTReadLogAtAddress(6, log.data(), 512), 0u);
    EXPECT_EQ(log, after) << "the end log replaces log 6";
}

// A test without a script runs on the computer's clock for the drive's polling time, whether or
// not anyone reads the drive meanwhile, and ends in the drive's self-test log.
TEST(AtaRecordedDriveTest, ASelfTestRunsOnTheClockAndEndsInTheLog) {
    using platform::AtaSelfTest;
    // Each case gives clock times and the byte 363 expected at each one, then checks the newest
    // self-test log descriptor.
    struct Case {
        const char* what;
        std::uint8_t capabilities;  // byte 367: bit 5 conveyance
        const char* selftestJson;
        AtaSelfTest test;
        std::vector<std::pair<double, int>> seen;  // clock → byte 363
        bool abortAtLast;
        int loggedStatus;  // the new descriptor's status byte; -1: none
    } cases[] = {
        {"a two-minute short test",
         0x7B,
         nullptr,
         AtaSelfTest::Short,
         {{0, 0xF9}, {60, 0xF5}, {119.5, 0xF1}, {120, 0x00}},
         false,
         0x00},
        {"minuteSeconds shortens it",
         0x7B,
         R"({"minuteSeconds": 0.5})",
         AtaSelfTest::Short,
         {{0.5, 0xF5}, {1, 0x00}},
         false,
         0x00},
        {"an abort logs the tenths left",
         0x7B,
         nullptr,
         AtaSelfTest::Extended,
         {{0, 0xF9}, {3 * 60, 0xF7}},
         true,
         0x17},
        {"conveyance where offered",
         0x7B,
         nullptr,
         AtaSelfTest::Conveyance,
         {{60, 0xF5}, {120, 0x00}},
         false,
         0x00},
        {"no conveyance test: refused", 0x5B, nullptr, AtaSelfTest::Conveyance, {{0, 0x00}}, false, -1},
    };
    // Attribute 9 raw 1234 supplies the power-on hours stamped into the log. Byte 367 decides
    // whether conveyance is offered: 0x7B sets bit 5 and 0x5B clears it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DriveFolderContents contents;
        contents.smart = smartSectors(16, {{.id = 9, .raw48 = 1234}},
                                      {{367, c.capabilities}, {372, 2}, {373, 10}, {374, 2}});
        // A revision byte of 1 and 0xFF at the end sum to 0x100, zero modulo 256, so this empty
        // log passes sectorChecksumOk.
        Sector emptyLog{};
        emptyLog[0] = 1;
        emptyLog[511] = 0xFF;
        contents.logs = {{6, emptyLog}};
        if (c.selftestJson) contents.selftestJson = c.selftestJson;
        writeDriveFolder(dir.path(), contents);
        RecordedAtaDrive drive(dir.path());
        double now = 0;
        std::unique_ptr<platform::AtaSmartInterface> sif;
        // The clock lambda reads `now` by reference, so assigning `now` moves time for the drive
        // without any sleeping.
        ASSERT_EQ(drive.open(sif, [&now] { return now; }), 0u);
        const bool offered = c.loggedStatus >= 0;
        // A test the drive does not offer is refused with a device error and never starts.
        EXPECT_EQ(sif->SMARTExecuteSelfTest(c.test), offered ? 0u : platform::kIOReturnDeviceError);
        Sector data{};
        for (const auto& [at, byte363] : c.seen) {
            now = at;
            ASSERT_EQ(sif->SMARTReadData(data), 0u);
            EXPECT_EQ(data[363], byte363) << "at " << at << " s";
            EXPECT_EQ(sif->SMARTValidateReadData(data), 0u) << "the checksum follows byte 363";
        }
        if (c.abortAtLast) {
            EXPECT_EQ(sif->SMARTExecuteSelfTest(AtaSelfTest::Abort), 0u);
        }
        Sector log{};
        ASSERT_EQ(sif->SMARTReadLogAtAddress(6, log.data(), 512), 0u);
        EXPECT_TRUE(protocol::sectorChecksumOk(log));
        ASSERT_EQ(sif->SMARTReadData(data), 0u);
        const auto state = ataSelfTestState(data, &log);
        // A refused test writes nothing to the log, so no results appear.
        if (!offered) {
            EXPECT_TRUE(state.results.empty());
            continue;
        }
        // Byte 508 points at the newest descriptor. Its bytes 2 to 5 hold the test number, the
        // status and the hours in little-endian order, so 1234 reads back from log[4] | log[5] <<
        // 8.
        EXPECT_EQ(log[508], 1) << "the first descriptor is the newest";
        EXPECT_EQ(log[2], static_cast<std::uint8_t>(c.test));
        EXPECT_EQ(log[3], c.loggedStatus);
        EXPECT_EQ(log[4] | log[5] << 8, 1234) << "stamped with the power-on hours";
        EXPECT_FALSE(state.running);
    }
}

// The generator runs once in check mode over every fixture folder that has a description.json, and
// a non-zero exit fails the test. Without python3 the test is skipped.
TEST(AtaRecordedDriveTest, GeneratedFixturesMatchTheirDescriptions) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    auto tool = std::filesystem::path(KELVANE_SOURCE_DIR) / "tools" / "ata-sectors" / "ata_sectors.py";
    std::string command = "python3 '" + tool.string() + "' --check";
    for (const auto& entry : std::filesystem::directory_iterator(fixturesDir()))
        if (std::filesystem::exists(entry.path() / "description.json"))
            command += " '" + (entry.path() / "description.json").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0)
        << "run tools/ata-sectors/ata_sectors.py on fixtures/drives/ata/*/description.json";
}

// Reads a fixture folder through tsSMART on a computer of its own.
struct FixtureRead {
    FakeLookup db = FakeLookup::standard();
    Dictionary result;
    platform::IOReturn status = 0;
    // Each read uses a computer of its own. The counts are checked while the reader still exists,
    // so readSATAbsd must release every registry object and connection before it returns.
    FixtureRead(const std::string& name, std::optional<std::string> model = std::nullopt) {
        RecordedAtaComputer computer(fixturesDir() / name);
        tsSMART reader(computer.registry(), computer.plugins(), db, false);
        result = reader.readSATAbsd(computer.bsdName(), model, std::nullopt, &status);
        EXPECT_EQ(computer.registry().retainedObjectCount(), 0);
        EXPECT_EQ(computer.drive().openConnections(), 0);
    }
    // Returns null for an absent key, which the EXPECT_FALSE checks rely on.
    const Value* operator[](std::string_view key) const { return find(result, key); }
};

TEST(AtaFixturesTest, EveryFixtureGivesValidJsonWithTypedNumbers) {
    for (const char* name : {"hdd", "ssd-177", "ssd-173", "ssd-231", "identify-no-signature",
                             "smart-revision-0", "read-data-fails"}) {
        SCOPED_TRACE(name);
        FixtureRead r(name);
        EXPECT_EQ(r.status, 0u);
        // The dictionary is turned into JSON text and parsed back, so typed numbers must survive
        // as JSON integers rather than as strings or floats.
        auto json = nlohmann::json::parse(toJsonText(Value(r.result)));
        EXPECT_TRUE(json.is_object());
        EXPECT_TRUE(json["drvStatus"].is_number_unsigned());
        if (json.contains("health")) {
            EXPECT_TRUE(json["health"].is_number_integer());
        }
        if (json.contains("temperature")) {
            EXPECT_TRUE(json["temperature"].is_number_integer());
        }
        if (json.contains("capArray")) {
            EXPECT_EQ(json["capArray"].size(), 8u);
        }
    }
}

TEST(AtaFixturesTest, Hdd) {
    FixtureRead r("hdd");
    EXPECT_EQ(r["Device Model"]->stringOr(), "ST2000DM008-2FR102");
    EXPECT_EQ(r["Drive Type"]->stringOr(), "3.5 inch HDD 7200 rpm");
    EXPECT_EQ(r["Transport Type"]->stringOr(), "SATA 3.2, 6.0 Gb/s (current 6.0 Gb/s)");
    EXPECT_EQ(r["sectorSizeStr"]->stringOr(), "512 bytes logical, 4096 bytes physical");
    EXPECT_EQ(*r["sectors"], Value::u64(3907029168u));
    EXPECT_EQ(r["WWN"]->stringOr(), "5 000c50 0a1b2c3d4");
    EXPECT_EQ(*r["health"], Value::i32(1));
    EXPECT_EQ(*r["temperature"], Value::i32(31));
    EXPECT_EQ(*r["powerCycleCount"], Value::i32(1181));
    EXPECT_EQ(*r["Extended self-test polling time"], Value::u16(213));
    // Entry 1 carries the 213-minute extended time as text: 213 = 3 × 60 + 33, so "3 hours, 33
    // minutes" with padding.
    EXPECT_EQ(find(*r["selftests"]->array()->at(1).dictionary(), "timeToComplete")->stringOr(),
              "  3 hours, 33 minutes");
    EXPECT_EQ(r["errorLog"]->array()->size(), 1u);
    EXPECT_EQ(r["selftestResults"]->array()->size(), 2u);
    EXPECT_EQ(r["logs"]->array()->size(), 13u);
    EXPECT_EQ(r["vsaDict"]->dictionary()->size(), 25u);
    EXPECT_EQ(*r["isHDD"], Value::u8(1)) << "Spin Retry Count, Seek Error Rate, …";
    EXPECT_EQ(r["Model Family"]->stringOr(), "Seagate BarraCuda 3.5 (SMR)");
    EXPECT_EQ(r["powerOnHours"]->stringOr(), "20123:00:10.000");
    EXPECT_EQ(find(*find(*r["vsaDict"]->dictionary(), "188")->dictionary(), "rawValue")->stringOr(), "3 0 0");
}

TEST(AtaFixturesTest, LifeAttributesOfTheThreeSsds) {
    for (const auto& [name, attribute] :
         {std::pair{"ssd-177", "177"}, {"ssd-173", "173"}, {"ssd-231", "231"}}) {
        SCOPED_TRACE(name);
        FixtureRead r(name);
        EXPECT_TRUE(find(*r["vsaDict"]->dictionary(), attribute));
        EXPECT_EQ(r["Drive Type"]->stringOr(), "2.5 inch SSD");
        EXPECT_EQ(*r["isHDD"], Value::u8(0));
    }
    // Each expectation builds a fresh FixtureRead, so these reads share no state.
    EXPECT_EQ(*FixtureRead("ssd-231")["health"], Value::i32(5)) << "187 raw 2";
    EXPECT_EQ(*FixtureRead("ssd-177")["temperature"], Value::i32(33)) << "from 190";
    EXPECT_FALSE(FixtureRead("ssd-173")["selftestResults"]) << "no log-06.bin";
}

TEST(AtaFixturesTest, IdentifyWithoutSignature) {
    // The model is passed in because identify carries no signature. lastModel shows that the
    // lookup used exactly that string.
    FixtureRead r("identify-no-signature", "QEMU HARDDISK");
    EXPECT_FALSE(r["Device Model"]);
    EXPECT_FALSE(r["ataVersion"]);
    EXPECT_EQ(r.db.lastModel, "QEMU HARDDISK");
    EXPECT_EQ(*r["health"], Value::i32(1));
    EXPECT_FALSE(r["logs"]) << "the directory is refused, as QEMU refuses it";
    EXPECT_TRUE(r["errorLog"]);
}

TEST(AtaFixturesTest, RevisionZeroAndReadDataFailure) {
    FixtureRead zero("smart-revision-0");
    EXPECT_EQ(*zero["health"], Value::i32(0));
    EXPECT_EQ(zero["Offline data collection status"]->stringOr(), "Never Started");
    EXPECT_FALSE(zero["vsaDict"]);

    // A failed SMART read still returns status 0 from the reader. It is reported through drvStatus
    // 1, with no health.
    FixtureRead failing("read-data-fails");
    EXPECT_EQ(*failing["drvStatus"], Value::u8(1));
    EXPECT_FALSE(failing["health"]);
    // The exact key count pins down which fields survive a failed data read.
    EXPECT_EQ(failing.result.size(), 19u);
}

}  // namespace
}  // namespace kelvane::driveaccess
