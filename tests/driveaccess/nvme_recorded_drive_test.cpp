// The recorded NVMe drive of the simulated computer (DESIGN.md §6): loading, its clear errors,
// the log reads it serves and the statuses it injects.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/recorded_nvme_drive.h"

namespace kelvane::platform::sim {
namespace {

namespace fs = std::filesystem;

// Tests RecordedNvmeDrive, which loads a folder of recorded identify, health and log buffers plus
// optional JSON files and serves them through the NVMe SMART interface. RecordedNvmePlugins and
// the simulated registry stack are tested here too. Load failures are checked through loadError on
// ScratchFolder copies of fixture folders that a test breaks file by file. Other tests open a
// connection and compare what GetIdentifyData, SMARTReadData and GetLogPage return. Others inject
// statuses through status.json and failOperation, and check that open connections and copies of
// the drive see them. kFixtures is the fixture root under KELVANE_SOURCE_DIR.
const fs::path kFixtures = fs::path(KELVANE_SOURCE_DIR) / "fixtures/drives/nvme";

// A scratch copy of a fixture folder, removed afterwards.
class ScratchFolder {
  public:
    explicit ScratchFolder(const char* fixture = "default-internal") {
        // The process id plus a per-process counter keeps the folders of parallel test processes
        // and of successive cases apart.
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("kelvane-nvme-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
        // Copies each top-level entry of the fixture; a test then overwrites or removes single
        // files.
        for (const auto& f : fs::directory_iterator(kFixtures / fixture))
            fs::copy(f.path(), path_ / f.path().filename());
    }
    ~ScratchFolder() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void write(const char* name, const std::string& content) const {
        // Binary mode and the default truncation make the file hold exactly content, e.g. 4000
        // zero bytes.
        std::ofstream(path_ / name, std::ios::binary) << content;
    }
    void remove(const char* name) const { fs::remove(path_ / name); }

  private:
    fs::path path_;
};

// Only RecordedNvmeDriveError is caught, and any other exception escapes and fails the test. A
// successful load returns "(loaded)", which holds none of the expected messages.
std::string loadError(const fs::path& folder) {
    try {
        RecordedNvmeDrive::load(folder);
    } catch (const RecordedNvmeDriveError& e) {
        return e.what();
    }
    return "(loaded)";
}

// A null content with size 0 means remove the file; a non-null content, even empty, is written as
// is; otherwise size zero bytes are written.
struct BadFolderCase {
    const char* name;
    const char* file;     // written (or removed when content is null)
    const char* content;  // nullptr: remove the file
    std::size_t size;     // for binary content: this many zero bytes instead
    const char* message;  // expected within the error
};

class RecordedNvmeDriveBadFolderTest : public testing::TestWithParam<BadFolderCase> {};

TEST_P(RecordedNvmeDriveBadFolderTest, SaysWhichFileAndWhatIsWrong) {
    const auto& c = GetParam();
    ScratchFolder folder;
    if (!c.content && c.size == 0)
        folder.remove(c.file);
    else
        folder.write(c.file, c.content ? std::string(c.content) : std::string(c.size, '\0'));
    const std::string error = loadError(folder.path());
    // Every error must name the folder as well as the problem.
    EXPECT_NE(error.find(folder.path().string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// Expected sizes: identify 4096 bytes, health and the slot log 512, the error log a multiple of
// 64. status.json codes must fit 32 bits, and 4294967296 is 2^32, one too many. QueryInterface
// takes only COM results and open refuses them. registry.json values must fit their width tag, and
// the interface version lies in 0 to 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedNvmeDriveBadFolderTest,
    testing::Values(
        BadFolderCase{"missingIdentify", "identify.bin", nullptr, 0, "identify.bin is missing"},
        BadFolderCase{"missingHealth", "health.bin", nullptr, 0, "health.bin is missing"},
        BadFolderCase{"shortIdentify", "identify.bin", nullptr, 4000,
                      "identify.bin holds 4000 bytes, expected 4096"},
        BadFolderCase{"longHealth", "health.bin", nullptr, 513, "health.bin holds 513 bytes, expected 512"},
        BadFolderCase{"emptyHealth", "health.bin", "", 0, "health.bin holds 0 bytes, expected 512"},
        BadFolderCase{"shortSlotLog", "log-03.bin", nullptr, 256, "log-03.bin holds 256 bytes, expected 512"},
        BadFolderCase{"partialErrorEntry", "log-01.bin", nullptr, 100,
                      "not a whole number of 64-byte entries"},
        BadFolderCase{"statusNotJson", "status.json", "{nope", 0, "status.json is not valid JSON"},
        BadFolderCase{"statusUnknownOperation", "status.json", R"({"identify": 1})", 0,
                      "unknown operation \"identify\""},
        BadFolderCase{"statusNotACode", "status.json", R"({"SMARTReadData": "soon"})", 0,
                      "is not a 32-bit code"},
        BadFolderCase{"statusTooBig", "status.json", R"({"SMARTReadData": 4294967296})", 0,
                      "is not a 32-bit code"},
        BadFolderCase{"queryNeedsComResult", "status.json", R"({"QueryInterface": "0xe00002c7"})", 0,
                      "COM result"},
        BadFolderCase{"openRefusesComResult", "status.json", R"({"open": "0x80000004"})", 0,
                      "QueryInterface"},
        BadFolderCase{"badLogId", "status.json", R"({"GetLogPage": {"x3": 1}})", 0, "not a log identifier"},
        BadFolderCase{"registryNotObject", "registry.json", "[1]", 0, "registry.json must hold an object"},
        BadFolderCase{"registryBadWidth", "registry.json", R"({"Logical Block Size": {"$u8": 4096}})", 0,
                      "registry.json: value 4096 does not fit $u8"},
        BadFolderCase{"interfaceUnknownKey", "interface.json", R"({"major": 1})", 0, "unknown key \"major\""},
        BadFolderCase{"interfaceRange", "interface.json", R"({"version": 70000})", 0, "from 0 to 65535"},
        BadFolderCase{"selftestUnknownKey", "selftest.json", R"({"short": {}})", 0, "unknown key \"short\""},
        BadFolderCase{"selftestNoSeconds", "selftest.json", R"({"minuteSeconds": 0})", 0,
                      "\"minuteSeconds\" must be a number of seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedNvmeDriveTest, OnlyRegularFilesOfTheirSizeAreRead) {
    struct Case {
        const char* file;
        std::function<void(const fs::path&)> put;
        const char* message;
    };
    // A directory, symlinks to /dev/zero and a FIFO are each refused as not regular files.
    const Case cases[] = {
        {"identify.bin", [](const fs::path& f) { fs::create_directory(f); }, "is not a regular file"},
        {"health.bin", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         "is not a regular file"},
        {"log-01.bin", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "is not a regular file"},
        {"status.json", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         "is not a regular file"},
        // 257 entries: one more than the log can hold.
        {"log-01.bin", [](const fs::path& f) { std::ofstream(f) << std::string(257 * 64, '\0'); },
         "is larger than 16384 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder;
        // The fixture's copy, if any, is removed first so put can create the path afresh;
        // fs::remove on an absent file just returns false.
        fs::remove(folder.path() / c.file);
        c.put(folder.path() / c.file);
        const std::string error = loadError(folder.path());
        // The file name and the complaint must appear together, separated by one space.
        EXPECT_NE(error.find(std::string(c.file) + " " + c.message), std::string::npos) << error;
    }
}

TEST(RecordedNvmeDriveTest, NoSuchFolder) {
    EXPECT_NE(loadError(kFixtures / "no-such-drive").find("no such folder"), std::string::npos);
}

TEST(RecordedNvmeDriveTest, ServesTheRecordedBuffers) {
    auto drive = RecordedNvmeDrive::load(kFixtures / "default-internal");
    std::unique_ptr<NvmeSmartInterface> smart;
    ASSERT_EQ(drive.open(smart), kIOReturnSuccess);
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->version(), 1);
    EXPECT_EQ(smart->revision(), 0);
    NvmeIdentifyBuffer identify{};
    ASSERT_EQ(smart->GetIdentifyData(identify, 0), kIOReturnSuccess);
    EXPECT_EQ(identify, drive.recording().identify);
    EXPECT_EQ(smart->GetIdentifyData(identify, 1), kIOReturnUnsupported);  // namespaces are not recorded
    Sector health{};
    ASSERT_EQ(smart->SMARTReadData(health), kIOReturnSuccess);
    EXPECT_EQ(health[5], 3);  // percentage used
    ASSERT_TRUE(drive.registryProperties());
    EXPECT_EQ(*find(*drive.registryProperties(), "Logical Block Size"), Value::u64(4096));
}

TEST(RecordedNvmeDriveTest, LogReadsFillTheRequestAndZeroTheRest) {
    auto drive = RecordedNvmeDrive::load(kFixtures / "elpe-3");  // log-01.bin holds 4 entries
    std::unique_ptr<NvmeSmartInterface> smart;
    ASSERT_EQ(drive.open(smart), kIOReturnSuccess);
    std::vector<std::uint8_t> buffer(16384, 0xAA);
    // 16 * 8 = 128 dwords = 512 bytes = eight 64-byte entries. The four recorded entries fill
    // bytes 0-255, the rest up to 511 are zeroed, and byte 512 keeps 0xAA.
    ASSERT_EQ(smart->GetLogPage(buffer.data(), 1, 16 * 8), kIOReturnSuccess);  // 8 entries asked, 4 recorded
    EXPECT_EQ(buffer[0], 12);                                                  // entry 0's error count
    EXPECT_EQ(buffer[3 * 64], 10);
    EXPECT_EQ(buffer[4 * 64], 0);  // unrecorded entries read as empty
    EXPECT_EQ(buffer[8 * 64 - 1], 0);
    EXPECT_EQ(buffer[8 * 64], 0xAA);  // nothing written past the request
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    // 16 dwords is 64 bytes, one entry, so byte 64 keeps its fill.
    ASSERT_EQ(smart->GetLogPage(buffer.data(), 1, 16), kIOReturnSuccess);  // one entry only
    EXPECT_EQ(buffer[64], 0xAA);

    // Log 2 serves the recorded health buffer, 128 dwords = 512 bytes.
    ASSERT_EQ(smart->GetLogPage(buffer.data(), 2, 128), kIOReturnSuccess);  // the health log, too
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, drive.recording().health.begin()));
    EXPECT_EQ(smart->GetLogPage(buffer.data(), 0xC0, 128), kIOReturnUnsupported);
    // A zero length or a null buffer is a bad argument.
    EXPECT_EQ(smart->GetLogPage(buffer.data(), 3, 0), kIOReturnBadArgument);
    EXPECT_EQ(smart->GetLogPage(nullptr, 3, 128), kIOReturnBadArgument);
}

TEST(RecordedNvmeDriveTest, AbsentLogsReadAsZeros) {
    auto drive = RecordedNvmeDrive::load(kFixtures / "default-internal");  // no log-01.bin
    std::unique_ptr<NvmeSmartInterface> smart;
    ASSERT_EQ(drive.open(smart), kIOReturnSuccess);
    std::vector<std::uint8_t> buffer(1024, 0xAA);
    // 256 dwords = 1024 bytes, all zeroed when no log-01.bin is recorded.
    ASSERT_EQ(smart->GetLogPage(buffer.data(), 1, 256), kIOReturnSuccess);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0; }));
}

TEST(RecordedNvmeDriveTest, StatusesFromTheFolder) {
    EXPECT_EQ(RecordedNvmeDrive::load(kFixtures / "identify-failure").status("GetIdentifyData"), 0xE00002CAu);
    EXPECT_EQ(RecordedNvmeDrive::load(kFixtures / "smart-read-failure").status("SMARTReadData"), 0xE00002D6u);

    ScratchFolder folder;
    // Codes may be hex strings or decimal numbers: 3758097098 is 0xE00002CA, so logs 1 and 3 fail
    // alike, while log 2 is unset and reads 0.
    folder.write("status.json", R"({"open": 0, "GetLogPage": {"1": "0xe00002ca", "3": 3758097098}})");
    auto drive = RecordedNvmeDrive::load(folder.path());
    EXPECT_EQ(drive.status("GetLogPage", 1), 0xE00002CAu);
    EXPECT_EQ(drive.status("GetLogPage", 3), 0xE00002CAu);
    EXPECT_EQ(drive.status("GetLogPage", 2), 0u);
    std::unique_ptr<NvmeSmartInterface> smart;
    ASSERT_EQ(drive.open(smart), kIOReturnSuccess);
    std::vector<std::uint8_t> buffer(512, 0xAA);
    EXPECT_EQ(smart->GetLogPage(buffer.data(), 3, 128), 0xE00002CAu);
    EXPECT_EQ(buffer[0], 0xAA);  // a failing operation leaves its buffer untouched
}

TEST(RecordedNvmeDriveTest, InjectedFailuresReachOpenConnectionsAndCopies) {
    auto drive = RecordedNvmeDrive::load(kFixtures / "default-internal");
    const RecordedNvmeDrive copy = drive;  // shares the statuses
    std::unique_ptr<NvmeSmartInterface> smart;
    ASSERT_EQ(copy.open(smart), kIOReturnSuccess);
    Sector health{};
    // A failure set on the original reaches a connection opened from the copy, and setting 0
    // clears it.
    drive.failOperation("SMARTReadData", kIOReturnTimeout);
    EXPECT_EQ(smart->SMARTReadData(health), kIOReturnTimeout);
    drive.failOperation("SMARTReadData", 0);
    EXPECT_EQ(smart->SMARTReadData(health), kIOReturnSuccess);

    drive.failOperation("GetLogPage", kIOReturnIOError);  // every log
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(smart->GetLogPage(buffer.data(), 3, 128), kIOReturnIOError);
    // A log-specific setting overrides the operation-wide one for that log only: log 1 succeeds
    // while log 3 still fails.
    drive.failOperation("GetLogPage", 0, 1);  // but log 1 succeeds
    EXPECT_EQ(smart->GetLogPage(buffer.data(), 1, 16), kIOReturnSuccess);
    EXPECT_EQ(smart->GetLogPage(buffer.data(), 3, 128), kIOReturnIOError);

    // A QueryInterface failure makes open return that code and leave the pointer empty.
    drive.failOperation("QueryInterface", 0x80000004);
    std::unique_ptr<NvmeSmartInterface> second;
    EXPECT_EQ(copy.open(second), 0x80000004u);
    EXPECT_FALSE(second);
    drive.failOperation("open", kIOReturnUnsupported);
    EXPECT_EQ(copy.open(second), kIOReturnUnsupported);  // the plug-in comes first

    // Rejected: an unknown operation name, a log id for an operation other than GetLogPage, and a
    // QueryInterface code that is not a COM result.
    EXPECT_THROW(drive.failOperation("Identify", 1), std::invalid_argument);
    EXPECT_THROW(drive.failOperation("SMARTReadData", 1, 2), std::invalid_argument);
    EXPECT_THROW(drive.failOperation("QueryInterface", kIOReturnError), std::invalid_argument);
}

// The controller's Device Self-test on the computer's clock: the log tells the operation and how
// far it is, then the result comes first in the log; an abort is logged as such; a controller
// without the command refuses it.
TEST(RecordedNvmeDriveTest, DeviceSelfTestsRunOnTheClockIntoTheLog) {
    ScratchFolder folder;  // offers Device Self-test; its extended test takes 45 minutes
    // Two seconds of the clock count as a minute of test time, so the 45-minute extended test
    // lasts 90 seconds.
    folder.write("selftest.json", R"({"minuteSeconds": 2})");
    auto drive = RecordedNvmeDrive::load(folder.path());
    double now = 10;
    std::unique_ptr<NvmeSmartInterface> nvme;
    // The connection reads the time from now through this clock, so each step moves time by
    // assigning now.
    ASSERT_EQ(drive.open(nvme, [&now] { return now; }), 0u);
    auto log = [&] {
        std::vector<std::uint8_t> bytes(564);
        // Log 0x06 read as 141 dwords = 564 bytes: byte 0 is the current operation, byte 1 its
        // percent complete, then 28-byte result entries from byte 4, newest first.
        EXPECT_EQ(nvme->GetLogPage(bytes.data(), 0x06, 141), 0u);
        return bytes;
    };
    // The log before any test, so the first steps can expect its existing newest result.
    const auto recorded = log();
    struct Step {
        double at;
        NvmeSelfTest command;
        IOReturn status;
        std::uint8_t operation, percent, newest;  // bytes 0, 1, 4 afterwards
    } steps[] = {
        {10, NvmeSelfTest::Short, 0, 0x1, 0, recorded[4]},
        {11, NvmeSelfTest::Extended, kIOReturnDeviceError, 0x1, 25, recorded[4]},  // one runs already
        {14, NvmeSelfTest::Abort, 0, 0x0, 0, 0x10},                                // the short test passed
        {20, NvmeSelfTest::Extended, 0, 0x2, 0, 0x10},
        {65, NvmeSelfTest::Abort, 0, 0x0, 0, 0x21},  // aborted by a Device Self-test command
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        now = step.at;
        EXPECT_EQ(nvme->DeviceSelfTest(step.command), step.status);
        const auto bytes = log();
        EXPECT_EQ(bytes[0], step.operation);
        EXPECT_EQ(bytes[1], step.percent);
        EXPECT_EQ(bytes[4], step.newest);
    }
    now = 100;
    // The second entry, at byte 4 + 28, now holds the short test's 0x10.
    EXPECT_EQ(log()[4 + 28], 0x10) << "the earlier results move down";

    NvmeRecording plain;  // OACS bit 4 clear
    std::unique_ptr<NvmeSmartInterface> without;
    ASSERT_EQ(RecordedNvmeDrive(plain).open(without), 0u);
    EXPECT_EQ(without->DeviceSelfTest(NvmeSelfTest::Short), kIOReturnUnsupported);
}

TEST(RecordedNvmePluginsTest, OnlyAttachedNodesHaveThePlugIn) {
    RecordedNvmePlugins plugins;
    // Node 42 gets a drive and 43 does not; a failed open leaves the pointer empty.
    plugins.attach(42, RecordedNvmeDrive::load(kFixtures / "default-internal"));
    std::unique_ptr<NvmeSmartInterface> nvme;
    EXPECT_EQ(plugins.openNvmeSmart(42, nvme), kIOReturnSuccess);
    EXPECT_TRUE(nvme);
    EXPECT_EQ(plugins.openNvmeSmart(43, nvme), kIOReturnUnsupported);
    EXPECT_FALSE(nvme);
    std::unique_ptr<AtaSmartInterface> ata;
    // The ATA plug-in is refused even on node 42, which has a drive.
    EXPECT_EQ(plugins.openAtaSmart(42, ata), kIOReturnUnsupported);
}

TEST(NvmeRegistryStackTest, MediaIsTwoLevelsBelowTheDevice) {
    RegistryTree tree([](std::function<void()>) {});
    const auto s = addNvmeStack(tree, tree.root(), "disk2", Dictionary{{"NVMe SMART Capable", Value(true)}});
    // Matching by BSD Name and Whole finds the media; two getParentEntry steps reach the device, a
    // third the controller.
    const auto media = tree.getMatchingService(
        propertyMatching(Dictionary{{"BSD Name", Value("disk2")}, {"Whole", Value(true)}}));
    EXPECT_EQ(media, s.media);
    const auto driver = tree.getParentEntry(media);
    const auto device = tree.getParentEntry(driver);
    EXPECT_EQ(device, s.device);
    EXPECT_TRUE(tree.conformsTo(device, "IOBlockStorageDevice"));
    EXPECT_EQ(tree.getParentEntry(device), s.controller);
    // Each object returned by the lookups counts as retained until released; releasing all four
    // brings the count back to 0.
    for (auto o : {media, driver, device, s.controller}) tree.release(o);
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

}  // namespace
}  // namespace kelvane::platform::sim
