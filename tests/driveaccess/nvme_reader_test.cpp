// tsNVMe readNVMe_bsd against a scripted plug-in: the registry walk, the registry keys, the
// stop-at-first-failure sequence with its log line, the log reads, and the release discipline.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "driveaccess/nvme/ts_nvme.h"
#include "eventlog/ts_log.h"
#include "foundation/value_json.h"
#include "platform/registry_tree.h"
#include "platform/sim/recorded_nvme_drive.h"

namespace kelvane::driveaccess {
namespace {

using platform::IOReturn;
using platform::RegistryObject;

// Drives tsNVMe through a scripted plug-in and a simulated registry tree to check what it reads
// for a BSD name and in what order. ScriptedPlugins hands out a ScriptedInterface bound to one
// shared Script. The Script holds the canned identify, health and log buffers and the status each
// step should return. It also records every call by name, including "Release" when the interface
// is destroyed. The fixture installs an EventLogCapture sink, builds an NVMe stack for disk0 and
// fills identify and health with known values. Each test then adjusts the Script, calls read and
// compares outcome, values, the call list, the captured log lines and the retained object count.
void putLE(std::uint8_t* b, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What the scripted controller holds and answers, and what was asked of it.
struct Script {
    platform::NvmeIdentifyBuffer identify{};
    platform::Sector health{};
    platform::Sector slotLog{};
    // 16384 bytes, room for 256 error entries of 64 bytes; GetLogPage copies from it no more than
    // was asked for.
    std::vector<std::uint8_t> errorLog = std::vector<std::uint8_t>(16384, 0);
    // A nonzero openStatus makes openNvmeSmart fail with that code; noInterface makes it succeed
    // but hand back no interface.
    IOReturn openStatus = 0;
    bool noInterface = false;
    // Each nonzero status makes the matching call return it without filling its buffer;
    // slotLogStatus answers log 3 and errorLogStatus every other log id.
    IOReturn identifyStatus = 0, healthStatus = 0, slotLogStatus = 0, errorLogStatus = 0;
    bool scribbleOnFailure = false;  // a failing log read writes garbage first
    std::uint16_t version = 1, revision = 0;

    // Call names in order, as the tests compare them; "Release" is appended by the interface
    // destructor.
    std::vector<std::string> calls;
    RegistryObject openedOn = platform::kNoObject;
    // Set by the interface destructor to the tree's retained count at that moment; stays -1 if no
    // interface was destroyed.
    int retainedWhenReleased = -1;
};

class ScriptedInterface : public platform::NvmeSmartInterface {
  public:
    ScriptedInterface(Script& s, platform::RegistryTree& tree) : s_(s), tree_(tree) {}
    // Records the release and how many registry objects the reader still holds when it lets the
    // interface go, so a test can check the interface goes before the device object.
    ~ScriptedInterface() override {
        s_.calls.push_back("Release");
        s_.retainedWhenReleased = tree_.retainedObjectCount();
    }
    std::uint16_t version() const override { return s_.version; }
    std::uint16_t revision() const override { return s_.revision; }
    IOReturn SMARTReadData(platform::Sector& health) override {
        s_.calls.push_back("SMARTReadData");
        if (s_.healthStatus) return s_.healthStatus;
        health = s_.health;
        return 0;
    }
    IOReturn GetIdentifyData(platform::NvmeIdentifyBuffer& identify, std::uint32_t ns) override {
        s_.calls.push_back("GetIdentifyData(" + std::to_string(ns) + ")");
        if (s_.identifyStatus) return s_.identifyStatus;
        identify = s_.identify;
        return 0;
    }
    IOReturn GetLogPage(std::uint8_t* buffer, std::uint32_t id, std::uint32_t dwords) override {
        s_.calls.push_back("GetLogPage(" + std::to_string(id) + "," + std::to_string(dwords) + ")");
        // Log id 3 uses the slot log status; any other id uses the error log's.
        const IOReturn status = id == 3 ? s_.slotLogStatus : s_.errorLogStatus;
        if (status) {
            // With scribbleOnFailure the failing read fills the whole requested length, dwords * 4
            // bytes, with 0x5A first, so a reader that used the buffer anyway would show garbage.
            if (s_.scribbleOnFailure) std::memset(buffer, 0x5A, dwords * 4);
            return status;
        }
        // Both branches of the conditional yield a temporary vector whose lifetime extends to the
        // reference, so source stays valid for the copy below.
        const auto& source =
            id == 3 ? std::vector<std::uint8_t>(s_.slotLog.begin(), s_.slotLog.end()) : s_.errorLog;
        // Copies the smaller of the request and the recorded data, e.g. 128 dwords = 512 bytes
        // from the slot log, 48 dwords = 192 bytes from the error log.
        std::memcpy(buffer, source.data(), std::min<std::size_t>(dwords * 4, source.size()));
        return 0;
    }

  private:
    Script& s_;
    platform::RegistryTree& tree_;
};

class ScriptedPlugins : public platform::DrivePlugins {
  public:
    ScriptedPlugins(Script& s, platform::RegistryTree& tree) : s_(s), tree_(tree) {}
    IOReturn openAtaSmart(RegistryObject, std::unique_ptr<platform::AtaSmartInterface>&) override {
        return platform::kIOReturnUnsupported;
    }
    IOReturn openNvmeSmart(RegistryObject service,
                           std::unique_ptr<platform::NvmeSmartInterface>& out) override {
        // "open" is recorded before any status is applied, so a failed open still shows as the
        // only call.
        s_.calls.push_back("open");
        s_.openedOn = service;
        if (s_.openStatus) return s_.openStatus;
        // With noInterface the call reports success but leaves out empty; the sequence test
        // expects the reader to count this as a query failure.
        if (!s_.noInterface) out = std::make_unique<ScriptedInterface>(s_, tree_);
        return 0;
    }

  private:
    Script& s_;
    platform::RegistryTree& tree_;
};

// Properties as the device node carries them: some keys sit inside nested dictionaries, and Serial
// Number is present only to show it is left out.
Dictionary deviceProperties() {
    return Dictionary{
        {"NVMe SMART Capable", Value(true)},
        {"Logical Block Size", Value::u64(4096)},
        {"Physical Block Size", Value::u64(4096)},
        {"Device Characteristics", Value(Dictionary{{"Medium Type", Value("Solid State")},
                                                    {"Product Name", Value("APPLE SSD AP0512Q")}})},
        {"Protocol Characteristics",
         Value(Dictionary{{"Physical Interconnect", Value("Apple Fabric")},
                          {"Physical Interconnect Location", Value("Internal")}})},
        {"Serial Number", Value("not copied: only the listed registry keys are taken")},
    };
}

// The reader's expected registry result: the top-level keys plus those lifted out of Device
// Characteristics and Protocol Characteristics, flattened to one level.
Dictionary registryKeys() {
    return Dictionary{
        {"NVMe SMART Capable", Value(true)},
        {"Logical Block Size", Value::u64(4096)},
        {"Physical Block Size", Value::u64(4096)},
        {"Medium Type", Value("Solid State")},
        {"Product Name", Value("APPLE SSD AP0512Q")},
        {"Physical Interconnect", Value("Apple Fabric")},
        {"Physical Interconnect Location", Value("Internal")},
    };
}

class NvmeReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        // The previous sink is kept so TearDown can restore it; the capture then holds only this
        // test's lines.
        previous_ = tsLog::sink();
        tsLog::install(log);
        stack = platform::sim::addNvmeStack(tree, tree.root(), "disk0", deviceProperties());
        // A slice under the whole disk: not "Whole", never matched.
        tree.addNode(
            stack.media,
            {"IOMedia", {"IOService"}, "disk0s1", {{"BSD Name", Value("disk0s1")}, {"Whole", Value(false)}}},
            false);
        // Blank-filling bytes 4 to 71 and then writing MODEL and 1 gives mn "MODEL" and fr "1"
        // once trailing blanks are dropped, as CompleteReading expects.
        std::memset(script.identify.data() + 4, ' ', 68);  // sn, mn, fr: blank-padded text
        std::memcpy(script.identify.data() + 24, "MODEL", 5);
        script.identify[64] = '1';
        // Byte 260 carries the slot count in bits 1 to 3: 0x02 gives 1 and 0x06 gives 3.
        script.identify[260] = 0x02;  // one firmware slot
        // Health bytes 1-2 hold 300, which comes out as temp_oC 300 - 273.15 = 26.85; byte 5, here
        // 3, becomes percentRemaining 100 - 3 = 97.
        putLE(script.health.data() + 1, 300, 2);
        script.health[5] = 3;
    }
    void TearDown() override { tsLog::install(previous_); }

    // Defaults to disk0, the whole disk of the stack built in SetUp.
    NvmeReading read(std::string_view bsd = "disk0") { return reader.read(bsd); }

    std::shared_ptr<EventLogCapture> log = std::make_shared<EventLogCapture>();
    platform::RegistryTree tree{[](std::function<void()>) {}};
    platform::sim::NvmeRegistryStack stack;
    Script script;
    // Declared after script and tree and before reader, so each member is constructed after the
    // members it refers to.
    ScriptedPlugins plugins{script, tree};
    tsNVMe reader{tree, plugins};

  private:
    std::shared_ptr<EventLogSink> previous_;
};

TEST_F(NvmeReaderTest, CompleteReading) {
    const auto r = read();
    EXPECT_EQ(r.outcome, NvmeReadOutcome::Complete);
    EXPECT_FALSE(r.codes.failed());
    EXPECT_EQ(script.openedOn, stack.device);  // two levels up from the media
    // Identify is asked for namespace 0 and the slot log is read as 128 dwords (512 bytes). No
    // error log is read because identify byte 262 is zero. Release comes last.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"open", "GetIdentifyData(0)", "SMARTReadData",
                                                      "GetLogPage(3,128)", "Release"}));
    for (const auto& [key, value] : registryKeys()) EXPECT_EQ(r.values.at(key), value) << key;
    EXPECT_FALSE(r.values.contains("Serial Number"));
    EXPECT_EQ(r.values.at("mn"), Value("MODEL"));
    EXPECT_EQ(r.values.at("fr"), Value("1"));
    EXPECT_EQ(r.values.at("nvmeIFRev"), Value("1.0"));
    EXPECT_EQ(r.values.at("percentRemaining"), Value::u8(97));
    EXPECT_NEAR(r.values.at("temp_oC").toDouble(), 26.85, 1e-9);
    EXPECT_EQ(r.values.at("powerStates").array()->size(), 1u);
    EXPECT_EQ(r.values.at("firmwareSlotCount"), Value::u8(1));
    EXPECT_EQ(r.values.at("errorLog"), Value(Array{}));
    EXPECT_EQ(r.values.at("vsaDict").dictionary()->size(), 16u);
    // The entry under "6" reports 97 as text, the same figure as percentRemaining.
    EXPECT_EQ(r.values.at("vsaDict").find("6")->find("value")->stringOr(), "97");
    // Registry (7) + identify (18) + health (35) + powerStates + 4 slot keys + errorLog + vsaDict.
    EXPECT_EQ(r.values.size(), 7u + 18 + 35 + 1 + 4 + 1 + 1);
    EXPECT_TRUE(log->messages().empty());
    EXPECT_EQ(tree.retainedObjectCount(), 0);
    EXPECT_EQ(script.retainedWhenReleased, 1);  // the interface goes before the device object
    // readNVMe_bsd returns the same values dictionary as read.
    EXPECT_EQ(reader.readNVMe_bsd("disk0"), r.values);
}

TEST_F(NvmeReaderTest, InterfaceVersionAndRevision) {
    script.version = 2, script.revision = 13;
    // The revision string is version.revision in decimal: 2 and 13 give "2.13".
    EXPECT_EQ(read().values.at("nvmeIFRev"), Value("2.13"));
}

TEST_F(NvmeReaderTest, UnknownOrPartialNameGivesEmptyResult) {
    // disk9 is absent, disk0s1 is a slice with Whole false, and "" and "disk" match no BSD Name,
    // so no plug-in is opened.
    for (const char* bsd : {"disk9", "disk0s1", "", "disk"}) {
        const auto r = read(bsd);
        EXPECT_EQ(r.outcome, NvmeReadOutcome::NotNvme) << bsd;
        EXPECT_TRUE(r.values.empty()) << bsd;
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(log->messages().empty());
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

// The reader climbs from the media to its parent and that parent's parent, and needs the
// capability key on that node.
TEST_F(NvmeReaderTest, FailedWalkGivesEmptyResult) {
    // Media one level below the root: its grandparent does not exist.
    tree.addNode(tree.root(),
                 {"IOMedia", {"IOService"}, "disk7", {{"BSD Name", Value("disk7")}, {"Whole", Value(true)}}},
                 false);
    auto r = read("disk7");
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(r.outcome, NvmeReadOutcome::NotNvme);
    // Media directly below a node under the root: the grandparent is the root, which has no
    // "NVMe SMART Capable".
    auto mid = tree.addNode(tree.root(), {"IOService", {}, "mid", {}}, false);
    tree.addNode(mid,
                 {"IOMedia", {"IOService"}, "disk8", {{"BSD Name", Value("disk8")}, {"Whole", Value(true)}}},
                 false);
    EXPECT_TRUE(read("disk8").values.empty());
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

TEST_F(NvmeReaderTest, NotNvmeSmartCapableGivesEmptyResultWithoutLog) {
    auto props = deviceProperties();
    props.erase("NVMe SMART Capable");
    platform::sim::addNvmeStack(tree, tree.root(), "disk3", props);
    const auto r = read("disk3");
    EXPECT_EQ(r.outcome, NvmeReadOutcome::NotNvme);
    EXPECT_TRUE(r.values.empty());
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(log->messages().empty());
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

// Only the key's presence is checked: a false value still leads to a complete reading, and the
// value comes through as it stands.
TEST_F(NvmeReaderTest, CapabilityIsTestedByPresenceNotValue) {
    auto props = deviceProperties();
    props["NVMe SMART Capable"] = Value(false);
    platform::sim::addNvmeStack(tree, tree.root(), "disk3", props);
    const auto r = read("disk3");
    EXPECT_EQ(r.outcome, NvmeReadOutcome::Complete);
    EXPECT_EQ(r.values.at("NVMe SMART Capable"), Value(false));
}

// A Device Characteristics that is not a dictionary yields none of its keys, and absent keys are
// skipped. With identify failing, only the registry keys remain: here just the capability key,
// still typed u32.
TEST_F(NvmeReaderTest, RegistryKeysWithoutOptionalProperties) {
    platform::sim::addNvmeStack(tree, tree.root(), "disk3",
                                Dictionary{{"NVMe SMART Capable", Value::u32(1)},
                                           {"Device Characteristics", Value("not a dictionary")}});
    script.identifyStatus = platform::kIOReturnIOError;
    const auto r = read("disk3");
    EXPECT_EQ(r.values, (Dictionary{{"NVMe SMART Capable", Value::u32(1)}}));
}

// One failing step: the statuses to inject, the four codes expected in plugin, query, ident, data
// order, the calls made and the single log line.
struct SequenceCase {
    const char* name;
    IOReturn openStatus;
    bool noInterface;
    IOReturn identifyStatus, healthStatus;
    NvmeSequenceCodes codes;
    std::vector<std::string> calls;
    const char* logLine;
};

class NvmeSequenceTest : public NvmeReaderTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(NvmeSequenceTest, FirstFailureStopsWithOneLogLineAndRegistryKeysOnly) {
    const auto& c = GetParam();
    script.openStatus = c.openStatus;
    script.noInterface = c.noInterface;
    script.identifyStatus = c.identifyStatus;
    script.healthStatus = c.healthStatus;
    const auto r = read();
    EXPECT_EQ(r.outcome, NvmeReadOutcome::SequenceFailed);
    EXPECT_EQ(r.codes, c.codes);
    // On any of these failures the result holds the registry keys and nothing else.
    EXPECT_EQ(r.values, registryKeys());
    // Release appears only when an interface was created; after an open or query failure there is
    // nothing to destroy.
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_EQ(log->messages(), std::vector<std::string>{c.logLine});
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

// Each case fails one step. 0xE00002C7 from open lands in the plugin slot, and 0x80000004 from
// open lands in the query slot. A successful open with no interface also lands in the query slot
// and logs 80000004. Codes print as eight lowercase hex digits, and the line ends with a space.
INSTANTIATE_TEST_SUITE_P(
    Steps, NvmeSequenceTest,
    testing::Values(
        SequenceCase{
            "plugin",
            0xE00002C7,
            false,
            0,
            0,
            {0xE00002C7, 0, 0, 0},
            {"open"},
            "readNVMe bsd: disk0 error  plugin: e00002c7 query: 00000000 ident: 00000000 data: 00000000 "},
        SequenceCase{
            "query",
            0x80000004,
            false,
            0,
            0,
            {0, 0x80000004, 0, 0},
            {"open"},
            "readNVMe bsd: disk0 error  plugin: 00000000 query: 80000004 ident: 00000000 data: 00000000 "},
        SequenceCase{
            "noInterface",
            0,
            true,
            0,
            0,
            {0, kE_NOINTERFACE, 0, 0},
            {"open"},
            "readNVMe bsd: disk0 error  plugin: 00000000 query: 80000004 ident: 00000000 data: 00000000 "},
        SequenceCase{
            "identify",
            0,
            false,
            0xE00002CA,
            0,
            {0, 0, 0xE00002CA, 0},
            {"open", "GetIdentifyData(0)", "Release"},
            "readNVMe bsd: disk0 error  plugin: 00000000 query: 00000000 ident: e00002ca data: 00000000 "},
        SequenceCase{
            "health",
            0,
            false,
            0,
            0xE00002D6,
            {0, 0, 0, 0xE00002D6},
            {"open", "GetIdentifyData(0)", "SMARTReadData", "Release"},
            "readNVMe bsd: disk0 error  plugin: 00000000 query: 00000000 ident: 00000000 data: e00002d6 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NvmeReaderTest, ElpeZeroReadsNoErrorLog) {
    script.identify[262] = 0;
    putLE(script.errorLog.data(), 5, 8);  // a used entry that must not show
    const auto r = read();
    EXPECT_EQ(r.values.at("errorLog"), Value(Array{}));
    // rfind at position 0 tests for the prefix, so no request for log 1 of any length may appear.
    for (const auto& call : script.calls) EXPECT_NE(call.rfind("GetLogPage(1,", 0), 0u) << call;
}

// Byte 262 = 3 makes the reader ask for 3 entries of 16 dwords (64 bytes), 48 dwords in all. Entry
// 1 is left zero and is dropped, so only the entries with counts 12 and 11 remain, in log order.
TEST_F(NvmeReaderTest, ElpeThreeRequestsExactlyThreeEntries) {
    script.identify[262] = 3;
    putLE(script.errorLog.data() + 0 * 64, 12, 8);
    putLE(script.errorLog.data() + 2 * 64, 11, 8);
    putLE(script.errorLog.data() + 3 * 64, 10, 8);  // the fourth entry: never asked for
    const auto r = read();
    EXPECT_EQ(script.calls, (std::vector<std::string>{"open", "GetIdentifyData(0)", "SMARTReadData",
                                                      "GetLogPage(3,128)", "GetLogPage(1,48)", "Release"}));
    const auto* errors = r.values.at("errorLog").array();
    ASSERT_EQ(errors->size(), 2u);
    EXPECT_EQ(errors->at(0).find("errorCount")->toUInt64(), 12u);
    EXPECT_EQ(errors->at(1).find("errorCount")->toUInt64(), 11u);
}

TEST_F(NvmeReaderTest, ErrorLogFailureLogsAndLeavesTheRest) {
    // 63 entries: 63 * 16 = 1008 dwords, requested as the fifth call.
    script.identify[262] = 63;
    script.errorLogStatus = 0xE00002CA;
    const auto r = read();
    EXPECT_EQ(r.outcome, NvmeReadOutcome::Complete);
    // The failure status is kept in errorLogStatus; the reading still counts as complete and the
    // other keys are filled.
    EXPECT_EQ(r.errorLogStatus, 0xE00002CAu);
    EXPECT_EQ(script.calls.at(4), "GetLogPage(1,1008)");
    EXPECT_EQ(r.values.at("errorLog"), Value(Array{}));
    EXPECT_TRUE(r.values.contains("vsaDict"));
    EXPECT_TRUE(r.values.contains("firmwareSlots"));
    EXPECT_EQ(log->messages(), std::vector<std::string>{
                                   "readNVMe bsd: disk0 unable to read error log page 1  error: e00002ca"});
}

// A failed slot log read is not logged, and the 0x5A bytes the failing call wrote are not used.
// Active and next slot read 0, and each of the three slots shows revision "1" and "No".
TEST_F(NvmeReaderTest, SlotLogFailureIsSilentAndReadsAsZeros) {
    script.identify[260] = 0x06;  // three slots
    script.slotLogStatus = 0xE00002CA;
    script.scribbleOnFailure = true;
    const auto r = read();
    EXPECT_TRUE(log->messages().empty());
    EXPECT_EQ(r.values.at("activeFirmwareSlot"), Value::u8(0));
    EXPECT_EQ(r.values.at("nextFirmwareSlot"), Value::u8(0));
    for (const auto& slot : *r.values.at("firmwareSlots").array()) {
        EXPECT_EQ(*slot.find("firmwareRevision"), Value("1"));
        EXPECT_EQ(*slot.find("active"), Value("No"));
    }
}

TEST_F(NvmeReaderTest, InvalidUtf8NeverReachesTheJson) {
    // Bytes that are not valid UTF-8: a lone 0xFF, 0xC3 followed by a non-continuation byte, and
    // an encoded surrogate (0xED 0xA0 0x80).
    const std::uint8_t sn[] = {'S', 0xFF, 0xC3, 0x28, 0xED, 0xA0, 0x80, 'N'};
    std::memcpy(script.identify.data() + 4, sn, sizeof sn);
    script.identify[260] = 0x02;
    script.slotLog[8] = 0xFE;  // slot 1 revision
    const auto r = read();
    // The strict serializer throws on invalid UTF-8; it must not.
    std::string json;
    EXPECT_NO_THROW(json = toJson(Value(r.values)).dump());
    // Each byte at or above 0x80 becomes the character of the same number, two bytes in UTF-8:
    // 0xFF → C3 BF, 0xC3 → C3 83, 0xED → C3 AD, 0xA0 → C2 A0, 0x80 → C2 80. ASCII bytes stay as
    // they are.
    EXPECT_EQ(r.values.at("sn").stringOr(), "S\xc3\xbf\xc3\x83(\xc3\xad\xc2\xa0\xc2\x80N");
    EXPECT_EQ(json.find("\xef\xbf\xbd"), std::string::npos);  // nothing was replaced
}

// Four threads each read disk0 twenty times through one tsNVMe over a recorded drive; every result
// must equal the first and no registry object may stay retained.
TEST_F(NvmeReaderTest, ConcurrentReadersShareNothing) {
    std::vector<std::thread> threads;
    std::vector<Dictionary> results(4);
    platform::sim::RecordedNvmePlugins recorded;
    platform::sim::NvmeRecording rec;
    rec.identify = script.identify;
    rec.health = script.health;
    recorded.attach(stack.device, platform::sim::RecordedNvmeDrive(rec));
    // Built over the recorded plug-ins rather than the scripted ones, so the Script and its call
    // list are not touched from several threads.
    tsNVMe shared(tree, recorded);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread writes only its own element of results, so the vector needs no lock.
            for (int k = 0; k < 20; ++k) results[i] = shared.readNVMe_bsd("disk0");
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

TEST(NvmeMessagesTest, ExactLogLines) {
    // Four codes in plugin, query, ident, data order, each as eight lowercase hex digits after its
    // label.
    EXPECT_EQ(sequenceFailureMessage("disk4", {1, 2, 3, 4}),
              "readNVMe bsd: disk4 error  plugin: 00000001 query: 00000002 ident: 00000003 data: 00000004 ");
    EXPECT_EQ(errorLogFailureMessage("disk4", 0xE00002C0),
              "readNVMe bsd: disk4 unable to read error log page 1  error: e00002c0");
    // The accepted codes share the top 16 bits 0x8000, whatever their low 16 bits (0x0004 or
    // 0xFFFF).
    EXPECT_TRUE(isInterfaceQueryStatus(0x80000004));
    EXPECT_TRUE(isInterfaceQueryStatus(0x8000FFFF));
    EXPECT_FALSE(isInterfaceQueryStatus(0xE00002C7));
    EXPECT_FALSE(isInterfaceQueryStatus(0x80070057));  // another facility: not COM's null facility
}

}  // namespace
}  // namespace kelvane::driveaccess
