// tsSMART's connection and top-level read, on recorded drives in a hand-built registry.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ata_test_support.h"
#include "driveaccess/ata/ts_smart.h"
#include "platform/sim/recorded_ata_drive.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;
using platform::RegistryObject;
using platform::RegistryTree;
using platform::sim::RecordedAtaDrive;
using platform::sim::RecordedAtaPlugins;

// A computer with recorded drives, each on the SMART-capable node of its own disk stack.
struct World {
    // Holds every drive folder; add writes each drive into a subfolder named after its BSD name.
    TempDir dir;
    // Executor that runs each submitted function at once on the calling thread.
    RegistryTree tree{[](std::function<void()> f) { f(); }};
    // Maps registry nodes to recorded drives; the reader opens its interface through the node a
    // drive is attached to.
    RecordedAtaPlugins plugins;
    FakeLookup db = FakeLookup::standard();
    // std::map keeps element references valid across later emplaces, so the reference add returns
    // stays usable after more drives are added.
    std::map<std::string, RecordedAtaDrive> drives;

    // Writes the folder, builds the drive, adds a disk node stack under the root and attaches the
    // drive at its SMART-capable node; with a name already present, emplace keeps the existing
    // drive.
    RecordedAtaDrive& add(const std::string& bsd, const DriveFolderContents& contents = {}) {
        auto folder = dir.path() / bsd;
        writeDriveFolder(folder, contents);
        auto [it, _] = drives.emplace(bsd, RecordedAtaDrive(folder));
        auto nodes = platform::sim::addAtaDiskNodes(tree, tree.root(), bsd);
        plugins.attach(nodes.smartCapable, it->second);
        return it->second;
    }
    // No dispatcher is passed, so these readers can read but cannot start self-tests.
    tsSMART reader(bool isOSX1013 = false) { return tsSMART(tree, plugins, db, isOSX1013); }
};

// Full-featured sectors: IDENTIFY of a 2.5-inch SSD with GPL, SMART data with attributes 5, 9,
// 12 and 194, a log directory, an empty error log and a one-entry self-test log.
DriveFolderContents fullFolder() {
    DriveFolderContents contents;
    IdentifyContents id;
    id.model = "TEST MODEL 500";
    id.firmware = "FW02";
    // Extra IDENTIFY words; together with the defaults they give the "2.5 inch SSD" Drive Type and
    // the General Purpose Logging flag that TopLevelReadRunsTheStepsInOrder checks.
    id.words = {{168, 3}, {217, 1}, {84, 0x4021}, {206, 0x0001}};
    contents.identify = identifySector(id);
    // Revision 16 data; attribute 5's threshold of 10 lets a nonzero raw value flag it, as
    // Health5WhenAnAttributeIsFlagged shows, and 194's raw bytes give the temperature of 35 read
    // back later.
    contents.smart =
        smartSectors(16,
                     {{.id = 5, .threshold = 10},
                      {.id = 9, .raw48 = 7384},
                      {.id = 12, .raw48 = 77},
                      {.id = 194, .rawBytes = std::array<std::uint8_t, 6>{0x23, 0, 0x14, 0, 0x32, 0}}},
                     {{367, 0x7B}, {372, 2}, {373, 30}});
    // Log directory with version word 1, read back as logDirVersion 1.
    Sector dir{};
    putWord(dir, 0, 1);
    putWord(dir, 6, 1);
    // Error log sector with only its first byte set.
    Sector errors{};
    errors[0] = 1;
    fixChecksum(errors);
    // Self-test log with one entry, read back as one selftestResults row.
    Sector tests{};
    putWord(tests, 0, 1);
    tests[508] = 1;
    tests[2] = 1;
    tests[4] = 10;
    fixChecksum(tests);
    // Served at log addresses 0, 1 and 6, the three the top-level read asks for.
    contents.logs = {{0, dir}, {1, errors}, {6, tests}};
    // The text the drive gives for SMARTReturnStatus; it becomes drvStatus, here 0.
    contents.returnStatus = "0";
    return contents;
}

TEST(AtaSessionTest, UnknownBsdNameGivesAnEmptyResultAndRetainsNothing) {
    World w;
    w.add("disk2");
    auto reader = w.reader();
    platform::IOReturn status = 0;
    // disk9 has no node: empty result and kIOReturnNoDevice through the status pointer.
    auto d = reader.readSATAbsd("disk9", "TEST MODEL", "FW", &status);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(status, platform::kIOReturnNoDevice);
    EXPECT_EQ(reader.openSMARTInterface("disk9"), 0xE00002C0u);
    // Neither call retains a registry object, and disk2's drive never sees a command.
    EXPECT_EQ(w.tree.retainedObjectCount(), 0);
    EXPECT_TRUE(w.drives.at("disk2").journal().empty());
}

// root → a6 → a5 → a4 → a3 → a2 → a1 → media ("disk5"): "SMART Capable" on one node.
struct Chain {
    // Same inline executor as World.
    RegistryTree tree{[](std::function<void()> f) { f(); }};
    std::vector<RegistryObject> ancestors;  // ancestors[0] = a1 (the parent) … ancestors[5] = a6
    RegistryObject media;
    // Builds a6 down to a1, each new node a child of the one before, so parent ends at a1; top
    // holds a6 … a1 and is reversed into ancestors.
    Chain() {
        RegistryObject parent = tree.root();
        std::vector<RegistryObject> top;
        for (int level = 6; level >= 1; --level)
            top.push_back(
                parent = tree.addNode(parent, {"IOService", {}, "a" + std::to_string(level), {}}, false));
        ancestors.assign(top.rbegin(), top.rend());
        // The media node sits directly under a1 and carries the BSD Name the reader searches for.
        media =
            tree.addNode(parent, {"IOMedia", {"IOService"}, "disk5", {{"BSD Name", Value("disk5")}}}, false);
    }
};

TEST(AtaSessionTest, SmartCapableIsSearchedOneToFiveLevelsUp) {
    TempDir dir;
    writeDriveFolder(dir.path(), {});
    RecordedAtaDrive drive(dir.path());
    FakeLookup db;
    // Level 0 puts "SMART Capable" on the media itself, levels 1–6 on the ancestor that many steps
    // up; only levels 1–5 are found.
    for (int level = 0; level <= 6; ++level) {
        SCOPED_TRACE("\"SMART Capable\" " +
                     (level == 0 ? std::string("on the media") : "on ancestor " + std::to_string(level)));
        // A fresh chain and plugin map per level, so no retained count or attachment carries over;
        // the one drive is shared by every level.
        Chain chain;
        RegistryObject holder =
            level == 0 ? chain.media : chain.ancestors[static_cast<std::size_t>(level - 1)];
        chain.tree.setProperty(holder, "SMART Capable", Value(true));
        RecordedAtaPlugins plugins;
        // The drive is attached to the same node that carries the flag.
        plugins.attach(holder, drive);
        tsSMART reader(chain.tree, plugins, db, false);
        auto status = reader.openSMARTInterface("disk5");
        if (level >= 1 && level <= 5) {
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(chain.tree.retainedObjectCount(), 1) << "the SMART node is held while open";
            reader.closeSMARTInterface();
        } else {
            EXPECT_EQ(status, 0xE00002C0u);
        }
        // After close, or after a failed open, nothing stays retained.
        EXPECT_EQ(chain.tree.retainedObjectCount(), 0);
        // readSATAbsd follows the same search: it returns a result exactly when open would
        // succeed, and releases everything either way.
        auto d = reader.readSATAbsd("disk5", std::nullopt, std::nullopt);
        EXPECT_EQ(d.empty(), !(level >= 1 && level <= 5));
        EXPECT_EQ(chain.tree.retainedObjectCount(), 0);
    }
    // Every open across the seven levels was closed again.
    EXPECT_EQ(drive.openConnections(), 0);
}

TEST(AtaSessionTest, PluginFailureReleasesTheNode) {
    World w;
    auto& drive = w.add("disk2");
    // Failing the plugin open: the node found for disk2 must be released again.
    drive.failOperation("open", platform::kIOReturnNotPrivileged);
    auto reader = w.reader();
    EXPECT_EQ(reader.openSMARTInterface("disk2"), platform::kIOReturnNotPrivileged);
    EXPECT_EQ(w.tree.retainedObjectCount(), 0);
    platform::IOReturn status = 0;
    // The read reports the plugin's own status through its out-parameter.
    EXPECT_TRUE(reader.readSATAbsd("disk2", "M", "F", &status).empty());
    EXPECT_EQ(status, platform::kIOReturnNotPrivileged);
    EXPECT_EQ(w.tree.retainedObjectCount(), 0);
    reader.closeSMARTInterface();  // harmless when nothing is open
}

TEST(AtaSessionTest, TopLevelReadRunsTheStepsInOrder) {
    World w;
    auto& drive = w.add("disk2", fullFolder());
    auto reader = w.reader();
    // Starts nonzero so the check shows the read wrote 0.
    platform::IOReturn status = 1;
    auto d = reader.readSATAbsd("disk2", "CALLER MODEL", "CALLER FW", &status);
    EXPECT_EQ(status, 0u);
    // One open, SMART enabled, IDENTIFY, status, data with validation (revision 16 lies in 1–99)
    // and thresholds, the three logs, then disable and release.
    const std::vector<std::string> expected = {
        "open",
        "SMARTEnableDisableOperations(1)",
        "GetATAIdentifyData",
        "SMARTReturnStatus",
        "SMARTReadData",
        "SMARTValidateReadData",
        "SMARTReadDataThresholds",
        "SMARTReadLogAtAddress(0)",
        "SMARTReadLogAtAddress(1)",
        "SMARTReadLogAtAddress(6)",
        "SMARTEnableDisableOperations(0)",
        "Release",
    };
    EXPECT_EQ(drive.journal(), expected);
    EXPECT_EQ(drive.openConnections(), 0);
    EXPECT_FALSE(drive.smartEnabled());
    EXPECT_EQ(w.tree.retainedObjectCount(), 0);

    // Values come from fullFolder's sectors; the lookup uses IDENTIFY's model and firmware, not
    // the caller's.
    EXPECT_EQ(stringAt(d, "Device Model"), "TEST MODEL 500");
    EXPECT_EQ(stringAt(d, "Drive Type"), "2.5 inch SSD");
    EXPECT_EQ(*find(d, "drvStatus"), Value::u8(0));
    EXPECT_EQ(*find(d, "health"), Value::i32(1));
    EXPECT_EQ(stringAt(d, "Model Family"), "Test Family HDD");
    EXPECT_EQ(w.db.lastModel, "TEST MODEL 500") << "IDENTIFY's model replaces the caller's";
    EXPECT_EQ(w.db.lastFirmware, "FW02");
    EXPECT_EQ(w.db.lookups, 1);
    EXPECT_EQ(stringAt(d, "powerOnHours"), "02:03:04s");
    EXPECT_EQ(*find(d, "temperature"), Value::i32(35));
    EXPECT_EQ(*find(d, "logDirVersion"), Value::u16(1));
    EXPECT_EQ(*find(d, "isEnabledErrorLog"), Value::i32(0));
    EXPECT_EQ(find(d, "selftestResults")->array()->size(), 1u);
    EXPECT_EQ(stringAt(d, "Self-test status"), "Pass 100%");
    // Row 6 of capArray; its val0 comes from the IDENTIFY taken earlier in the same read.
    const auto& row6 = *find(d, "capArray")->array()->at(5).dictionary();
    EXPECT_EQ(stringAt(row6, "val0"), "✔") << "General Purpose Logging from the IDENTIFY of the same read";
    EXPECT_EQ(stringAt(row6, "val1"), "✔");
    const auto& row7 = *find(d, "capArray")->array()->at(6).dictionary();
    EXPECT_EQ(stringAt(row7, "val0"), "✔");
    EXPECT_EQ(stringAt(row7, "val1"), "");
    // The returned dictionary is also what driveProperties holds afterwards.
    EXPECT_EQ(reader.driveProperties(), d);
}

TEST(AtaSessionTest, Health5WhenAnAttributeIsFlagged) {
    World w;
    auto contents = fullFolder();
    // Attribute 5 with threshold 10 and raw value 1, and no other attributes.
    contents.smart = smartSectors(16, {{.id = 5, .threshold = 10, .raw48 = 1}});
    w.add("disk2", contents);
    auto d = w.reader().readSATAbsd("disk2", std::nullopt, std::nullopt);
    EXPECT_EQ(*find(d, "vsaStatus"), Value::u8(1));
    // One flagged attribute sets vsaStatus to 1 and raises health from 1 to 5.
    EXPECT_EQ(*find(d, "health"), Value::i32(5));
}

TEST(AtaSessionTest, IdentifyFailingIntegrityAddsNoKeysAndKeepsTheCallersModel) {
    // Two ways IDENTIFY can be unusable: a sector that fails its integrity check, or a failing
    // call.
    for (bool failCall : {false, true}) {
        World w;
        auto contents = fullFolder();
        IdentifyContents id;
        id.integrity = false;
        contents.identify = identifySector(id);
        auto& drive = w.add("disk2", contents);
        if (failCall) drive.failOperation("GetATAIdentifyData", platform::kIOReturnIOError);
        // With a null status pointer the read still runs; it just has nowhere to report a status.
        auto d = w.reader().readSATAbsd("disk2", "TEST MODEL CALLER", "CFW", nullptr);
        for (const char* key : {"ataVersion", "Device Model", "Serial Number", "Firmware Version",
                                "Transport Type", "sectors", "WWN", "General Purpose Logging"})
            EXPECT_FALSE(find(d, key)) << key;
        // Without usable IDENTIFY the caller's model and firmware go to the lookup unchanged.
        EXPECT_EQ(w.db.lastModel, "TEST MODEL CALLER");
        EXPECT_EQ(w.db.lastFirmware, "CFW");
        // Health comes from SMART data, so it stays 1.
        EXPECT_EQ(*find(d, "health"), Value::i32(1));
        const auto& row6 = *find(d, "capArray")->array()->at(5).dictionary();
        EXPECT_EQ(stringAt(row6, "val0"), "") << "no IDENTIFY: the flag counts as false";
    }
}

TEST(AtaSessionTest, IdentifyModelTooShortIsPassedOnAsNull) {
    World w;
    auto contents = fullFolder();
    IdentifyContents id;
    // A one-character model and empty firmware: the lookup gets nullopt for both instead of the
    // caller's strings.
    id.model = "X";
    id.firmware = "";
    contents.identify = identifySector(id);
    w.add("disk2", contents);
    w.reader().readSATAbsd("disk2", "CALLER", "CFW");
    EXPECT_EQ(w.db.lastModel, std::nullopt);
    EXPECT_EQ(w.db.lastFirmware, std::nullopt);
}

TEST(AtaSessionTest, FourModelsSkipIdentifyOnOSX1013) {
    for (bool osx1013 : {true, false}) {
        World w;
        auto& drive = w.add("disk2", fullFolder());
        auto reader = w.reader(osx1013);
        // The caller's model is on the skip list; with the 10.13 flag the read skips IDENTIFY,
        // adds no Device Model and looks up the caller's name.
        auto d = reader.readSATAbsd("disk2", "ST3000DM001-1ER166", "CC26");
        auto journal = drive.journal();
        bool identified = std::find(journal.begin(), journal.end(), "GetATAIdentifyData") != journal.end();
        EXPECT_EQ(identified, !osx1013);
        EXPECT_EQ(find(d, "Device Model") != nullptr, !osx1013);
        EXPECT_EQ(w.db.lastModel, osx1013 ? "ST3000DM001-1ER166" : "TEST MODEL 500");
    }
    // Matching is exact: the three-space LaCie names and ST4000DX002-1H2178 match, while a single
    // space or a trailing space does not.
    EXPECT_TRUE(skipsIdentifyOnOSX1013("LaCie   2big v2 THB USB3 Raid 0"));
    EXPECT_TRUE(skipsIdentifyOnOSX1013("LaCie   2big v2 THB USB3 Raid 1"));
    EXPECT_TRUE(skipsIdentifyOnOSX1013("ST4000DX002-1H2178"));
    EXPECT_FALSE(skipsIdentifyOnOSX1013("LaCie 2big v2 THB USB3 Raid 0"));
    EXPECT_FALSE(skipsIdentifyOnOSX1013("ST3000DM001-1ER166 "));
}

TEST(AtaSessionTest, ProductVersionComparison) {
    // Versions are compared by number, not as text: "10.9" is older than "10.13" and "11.0" newer;
    // an empty string counts as older.
    EXPECT_TRUE(isOSX1013FromProductVersion("10.13"));
    EXPECT_TRUE(isOSX1013FromProductVersion("10.13.6"));
    EXPECT_TRUE(isOSX1013FromProductVersion("10.14"));
    EXPECT_TRUE(isOSX1013FromProductVersion("11.0"));
    EXPECT_TRUE(isOSX1013FromProductVersion("14.2.1"));
    EXPECT_FALSE(isOSX1013FromProductVersion("10.9"));
    EXPECT_FALSE(isOSX1013FromProductVersion("10.12.6"));
    EXPECT_FALSE(isOSX1013FromProductVersion("9.1"));
    EXPECT_FALSE(isOSX1013FromProductVersion(""));
}

TEST(AtaSessionTest, UnusableSmartDataGivesHealthZeroAndCapabilitiesOfAZeroSector) {
    struct Case {
        const char* what;
        std::uint16_t revision;
        bool badChecksum;
        bool failValidate;
    };
    // Revisions 0 and 100 fall outside 1–99; the other two cases keep revision 16 but break the
    // checksum or have validation refused.
    const Case cases[] = {{"revision 0", 0, false, false},
                          {"revision 100", 100, false, false},
                          {"bad checksum", 16, true, false},
                          {"validation refused", 16, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        auto contents = fullFolder();
        contents.smart = smartSectors(c.revision, {{.id = 5, .raw48 = 1}}, {{367, 0x7B}, {372, 2}});
        // Flipping one bit of the last byte breaks the sector checksum.
        if (c.badChecksum) contents.smart.data[511] ^= 1;
        auto& drive = w.add("disk2", contents);
        if (c.failValidate) drive.failOperation("SMARTValidateReadData", platform::kIOReturnError);
        auto d = w.reader().readSATAbsd("disk2", std::nullopt, std::nullopt);
        // Unusable data is treated as an all-zero sector: health 0, "Never Started", no self-test
        // support and polling time 0, and no key derived from attributes or logs.
        EXPECT_EQ(*find(d, "health"), Value::i32(0));
        EXPECT_EQ(stringAt(d, "Offline data collection status"), "Never Started");
        EXPECT_EQ(*find(d, "Self-Test"), Value(false));
        EXPECT_EQ(*find(d, "Short self-test polling time"), Value::u8(0));
        for (const char* key :
             {"vsaDict", "vsaStatus", "Model Family", "logs", "errorLog", "selftestResults"})
            EXPECT_FALSE(find(d, key)) << key;
        // IDENTIFY keys still appear; only SMART-derived keys go.
        EXPECT_TRUE(find(d, "Device Model"));
        auto journal = drive.journal();
        bool validated = std::find(journal.begin(), journal.end(), "SMARTValidateReadData") != journal.end();
        EXPECT_EQ(validated, c.revision >= 1 && c.revision <= 99) << "validation only for revisions 1–99";
        // Even then the read ends by releasing the interface.
        EXPECT_EQ(journal.back(), "Release");
    }
}

// One step of a read fails: the read goes on and leaves out what that step would have added.
TEST(AtaSessionTest, AFailedStepLeavesOnlyItsKeysOut) {
    // Each case fails one operation and lists keys that must stay and keys that must go.
    struct Case {
        const char* operation;
        int logAddress;  // which log read fails; -1 for other operations
        std::vector<const char*> kept, leftOut;
        int health = -1;  // the health the read still gives; -1: not looked at
    };
    // ReadData's failure removes everything built from attributes but keeps IDENTIFY and
    // drvStatus; ReturnStatus's removes only drvStatus; a failed log 1 drops errorLog but keeps
    // the other logs; failed thresholds still give health 1.
    const Case cases[] = {
        {"SMARTReadData", -1, {"Device Model", "drvStatus"}, {"health", "capArray", "vsaDict"}},
        {"SMARTReturnStatus", -1, {"health", "vsaDict"}, {"drvStatus"}},
        {"SMARTReadLogAtAddress", 1, {"logs", "selftestResults", "health"}, {"errorLog"}},
        {"SMARTReadDataThresholds", -1, {"health", "vsaDict"}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        World w;
        auto& drive = w.add("disk2", fullFolder());
        // logAddress -1 fails the operation at every call; 1 fails only the read of log 1.
        drive.failOperation(c.operation, platform::kIOReturnIOError, c.logAddress);
        auto d = w.reader().readSATAbsd("disk2", std::nullopt, std::nullopt);
        for (const char* key : c.kept) EXPECT_TRUE(find(d, key)) << key;
        for (const char* key : c.leftOut) EXPECT_FALSE(find(d, key)) << key;
        if (c.health >= 0) {
            EXPECT_EQ(*find(d, "health"), Value::i32(c.health));
        }
        // Every case still ends with the interface released and nothing retained.
        EXPECT_EQ(drive.journal().back(), "Release");
        EXPECT_EQ(w.tree.retainedObjectCount(), 0);
    }
}

TEST(AtaSessionTest, WithoutSmartDataOnlyIdentifyAndStatusRemain) {
    World w;
    auto& drive = w.add("disk2", fullFolder());
    drive.failOperation("SMARTReadData", platform::kIOReturnIOError);
    auto d = w.reader().readSATAbsd("disk2", std::nullopt, std::nullopt);
    EXPECT_EQ(d.size(), 19u) << "18 IDENTIFY keys and drvStatus";
    // Even with no SMART data, disable is still sent before release.
    EXPECT_EQ(drive.journal()[drive.journal().size() - 2], "SMARTEnableDisableOperations(0)");
}

TEST(AtaSessionTest, ReturnStatusByteIsTheDrvStatus) {
    World w;
    auto contents = fullFolder();
    // Text with a 0x prefix and a trailing newline parses to drvStatus 1.
    contents.returnStatus = "0x01\n";
    w.add("disk2", contents);
    EXPECT_EQ(*find(w.reader().readSATAbsd("disk2", std::nullopt, std::nullopt), "drvStatus"), Value::u8(1));
}

TEST(AtaSessionTest, ADriveThatRefusesEveryLogHasNoLogKeysButItsHealth) {
    World bare;
    auto contents = fullFolder();
    contents.logs.clear();  // a drive that refuses every log
    bare.add("disk3", contents);
    auto d = bare.reader().readSATAbsd("disk3", std::nullopt, std::nullopt);
    // Each missing log drops its own key and nothing else; health does not depend on the logs.
    EXPECT_FALSE(find(d, "logs"));
    EXPECT_FALSE(find(d, "errorLog"));
    EXPECT_FALSE(find(d, "selftestResults"));
    EXPECT_EQ(*find(d, "health"), Value::i32(1));
}

TEST(AtaSessionTest, EnableFailureClosesAndReturnsEmpty) {
    World w;
    auto& drive = w.add("disk2", fullFolder());
    drive.failOperation("SMARTEnableDisableOperations", platform::kIOReturnNotResponding);
    platform::IOReturn status = 0;
    auto d = w.reader().readSATAbsd("disk2", std::nullopt, std::nullopt, &status);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(status, platform::kIOReturnNotResponding);
    // After a failed enable the read releases at once: no IDENTIFY and no disable.
    EXPECT_EQ(drive.journal(),
              (std::vector<std::string>{"open", "SMARTEnableDisableOperations(1)", "Release"}));
    EXPECT_EQ(w.tree.retainedObjectCount(), 0);
}

TEST(AtaSessionTest, ASecondReadEmptiesTheFirstOnesKeys) {
    World w;
    w.add("disk2", fullFolder());
    auto contents = fullFolder();
    // Revision 0 with no attributes: disk3 yields no vsaDict.
    contents.smart = smartSectors(0, {});
    w.add("disk3", contents);
    auto reader = w.reader();
    auto first = reader.readSATAbsd("disk2", std::nullopt, std::nullopt);
    EXPECT_TRUE(find(first, "vsaDict"));
    // Set between reads to show that a read starts from an emptied dictionary.
    reader.setDriveProperty("bsdName", Value("disk2"));
    auto second = reader.readSATAbsd("disk3", std::nullopt, std::nullopt);
    EXPECT_FALSE(find(second, "vsaDict"));
    // bsdName, set before the second read, is gone after it.
    EXPECT_FALSE(find(second, "bsdName"));
    EXPECT_EQ(reader.driveProperties(), second);
    EXPECT_TRUE(reader.readSATAbsd("disk9", std::nullopt, std::nullopt).empty());
    // A failed open still empties the dictionary first.
    EXPECT_TRUE(reader.driveProperties().empty()) << "a failed open leaves the emptied dictionary";
}

// Interfaces that count how many connections are open at once, across all drives.
class CountingPlugins : public platform::DrivePlugins {
  public:
    // Wraps another DrivePlugins; ATA interfaces it opens are counted while they are alive.
    explicit CountingPlugins(platform::DrivePlugins& inner) : inner_(inner) {}
    // open is the number of counted interfaces alive now, maxOpen the highest value open has
    // reached.
    std::atomic<int> open{0}, maxOpen{0};

    // Failed opens pass through uncounted. After the increment, the loop raises maxOpen to now
    // unless another thread already stored a higher value; a failed compare_exchange_weak reloads
    // seen and retries.
    platform::IOReturn openAtaSmart(RegistryObject service,
                                    std::unique_ptr<platform::AtaSmartInterface>& out) override {
        std::unique_ptr<platform::AtaSmartInterface> real;
        auto status = inner_.openAtaSmart(service, real);
        if (status) return status;
        int now = ++open;
        int seen = maxOpen.load();
        while (now > seen && !maxOpen.compare_exchange_weak(seen, now)) {
        }
        // The wrapper keeps the count up for as long as the reader keeps the interface.
        out = std::make_unique<Counted>(std::move(real), open);
        return 0;
    }
    // NVMe interfaces are passed on without counting.
    platform::IOReturn openNvmeSmart(RegistryObject s,
                                     std::unique_ptr<platform::NvmeSmartInterface>& o) override {
        return inner_.openNvmeSmart(s, o);
    }

  private:
    // Forwards every call to the wrapped interface and lowers the shared count when destroyed.
    struct Counted : platform::AtaSmartInterface {
        Counted(std::unique_ptr<platform::AtaSmartInterface> i, std::atomic<int>& n)
            : inner(std::move(i)), open(n) {}
        ~Counted() override { --open; }
        std::unique_ptr<platform::AtaSmartInterface> inner;
        // Refers to the counter inside CountingPlugins, which must outlive every Counted.
        std::atomic<int>& open;
        std::uint16_t version() const override { return inner->version(); }
        std::uint16_t revision() const override { return inner->revision(); }
        platform::IOReturn SMARTEnableDisableOperations(bool e) override {
            std::this_thread::yield();  // widen the window a concurrent read would need
            return inner->SMARTEnableDisableOperations(e);
        }
        platform::IOReturn SMARTEnableDisableAutosave(bool e) override {
            return inner->SMARTEnableDisableAutosave(e);
        }
        platform::IOReturn SMARTReturnStatus(std::uint8_t& x) override { return inner->SMARTReturnStatus(x); }
        platform::IOReturn SMARTExecuteOffLineImmediate(bool e) override {
            return inner->SMARTExecuteOffLineImmediate(e);
        }
        platform::IOReturn SMARTReadData(platform::Sector& s) override { return inner->SMARTReadData(s); }
        platform::IOReturn SMARTValidateReadData(const platform::Sector& s) override {
            return inner->SMARTValidateReadData(s);
        }
        platform::IOReturn SMARTReadDataThresholds(platform::Sector& s) override {
            return inner->SMARTReadDataThresholds(s);
        }
        platform::IOReturn SMARTReadLogAtAddress(std::uint32_t a, std::uint8_t* b, std::uint32_t n) override {
            return inner->SMARTReadLogAtAddress(a, b, n);
        }
        platform::IOReturn GetATAIdentifyData(std::uint8_t* b, std::uint32_t n, std::uint32_t* o) override {
            return inner->GetATAIdentifyData(b, n, o);
        }
    };
    platform::DrivePlugins& inner_;
};

TEST(AtaSessionTest, OneReaderServesSeveralThreadsOneReadAtATime) {
    World w;
    w.add("disk2", fullFolder());
    auto contents = fullFolder();
    IdentifyContents id;
    id.model = "OTHER DRIVE";
    contents.identify = identifySector(id);
    contents.smart = smartSectors(16, {{.id = 177, .raw48 = 5}, {.id = 12, .raw48 = 9}});
    w.add("disk3", contents);
    CountingPlugins counting(w.plugins);
    // The reader opens through the counting wrapper, so every connection it makes is counted.
    tsSMART reader(w.tree, counting, w.db, false);
    // Reference results, read one at a time before any thread starts.
    const auto want2 = reader.readSATAbsd("disk2", std::nullopt, std::nullopt);
    const auto want3 = reader.readSATAbsd("disk3", std::nullopt, std::nullopt);
    // The two drives differ, so a result from the wrong drive counts as a mismatch.
    ASSERT_NE(want2, want3);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // (i + t) % 2 alternates drives per read and starts neighbouring threads on
                // different drives, so reads of both drives overlap.
                bool two = (i + t) % 2 == 0;
                auto got = reader.readSATAbsd(two ? "disk2" : "disk3", std::nullopt, std::nullopt);
                if (got != (two ? want2 : want3)) ++mismatches;
                // driveProperties is also called while other threads read.
                reader.driveProperties();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(counting.maxOpen.load(), 1) << "never two connections at once";
    EXPECT_EQ(counting.open.load(), 0);
    EXPECT_EQ(w.tree.retainedObjectCount(), 0);
}

}  // namespace
}  // namespace kelvane::driveaccess
