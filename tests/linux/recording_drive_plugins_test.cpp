// A drive read through the recording plug-ins and saved as a folder replays to the reader
// exactly: the folder decodes to the dictionary the read produced, failures included.

#include "platform/linux/recording_drive_plugins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "driveaccess/ata/ts_smart.h"
#include "driveaccess/nvme/ts_nvme.h"
#include "driveaccess/raw/drive_answers.h"
#include "drivedb/drive_database.h"
#include "foundation/value_json.h"
#include "platform/sim/recorded_ata_drive.h"
#include "platform/sim/recorded_nvme_drive.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;

// Resolves a drive fixture under the source tree named by the KELVANE_SOURCE_DIR compile
// definition.
fs::path fixture(const std::string& relative) {
    return fs::path(KELVANE_SOURCE_DIR) / "fixtures" / "drives" / relative;
}

class ScratchFolder {
  public:
    // mkdtemp rewrites the XXXXXX suffix in place inside pattern's buffer, so each instance gets
    // its own new directory.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "kelvane-recording-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the folder and everything saved into it; the error_code overload keeps a cleanup
    // failure from throwing out of the destructor.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One injected failure: the named plug-in operation returns status instead of answering.
struct OperationFailure {
    std::string operation;
    IOReturn status;
    int selector;  // log address or log page; -1 for every one
};

// The name becomes the gtest case suffix via caseName; failures are applied to the live drive
// before it is read.
struct RecordingCase {
    std::string name;
    std::string fixture;
    std::vector<OperationFailure> failures;
};

std::string caseName(const ::testing::TestParamInfo<RecordingCase>& info) {
    return info.param.name;
}

// Both the live and the replayed reads go through this one function with the same edge-case drive
// database, so any difference in the dictionaries comes only from the plug-ins passed in.
Dictionary readAta(sim::RecordedAtaComputer& computer, DrivePlugins& plugins) {
    drivedb::DriveDatabase database(fs::path(KELVANE_SOURCE_DIR) / "fixtures/drivedb/edge_cases.h");
    return driveaccess::tsSMART(computer.registry(), plugins, database, false)
        .readSATAbsd(computer.bsdName(), std::nullopt, std::nullopt);
}

class AtaRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(AtaRecording, SavedFolderDecodesToTheLiveDictionary) {
    sim::RecordedAtaComputer live(fixture(GetParam().fixture));
    // Failures are injected before recording so the recorder captures the failing answers and the
    // saved folder has to reproduce them on replay.
    for (const auto& f : GetParam().failures) live.drive().failOperation(f.operation, f.status, f.selector);
    // The recorder wraps the live plug-ins: the read passes through it, and it keeps each answer
    // for saving.
    RecordingDrivePlugins recorder(live.plugins());
    const Dictionary liveDictionary = readAta(live, recorder);
    ASSERT_TRUE(recorder.hasAtaAnswers());

    ScratchFolder scratch;
    const auto folder = scratch.path() / "drive";
    recorder.saveAtaFolder(folder);
    // The replay is built from the saved folder alone, with no access to the live drive or the
    // fixture.
    sim::RecordedAtaComputer replayed(folder);
    EXPECT_EQ(toJsonText(Value(readAta(replayed, replayed.plugins()))), toJsonText(Value(liveDictionary)));
    // Only an ATA read happened, so the recorder must not claim NVMe answers.
    EXPECT_FALSE(recorder.hasNvmeAnswers());
}

INSTANTIATE_TEST_SUITE_P(
    Drives, AtaRecording,
    ::testing::Values(
        RecordingCase{"hdd", "ata/hdd", {}}, RecordingCase{"ssdWithoutLogDirectory", "ata/ssd-177", {}},
        RecordingCase{"identifyWithoutSignature", "ata/identify-no-signature", {}},
        RecordingCase{"readDataFails", "ata/read-data-fails", {}},
        RecordingCase{"smartRevisionZero", "ata/smart-revision-0", {}},
        // An aborted log is left out of the folder; any other failure is said in status.json.
        RecordingCase{"logsFail",
                      "ata/hdd",
                      {{"SMARTReadLogAtAddress", kIOReturnDeviceError, 0},
                       {"SMARTReadLogAtAddress", kIOReturnTimeout, 1},
                       {"SMARTReturnStatus", kIOReturnUnsupported, -1}}},
        RecordingCase{"identifyFails", "ata/hdd", {{"GetATAIdentifyData", kIOReturnIOError, -1}}},
        RecordingCase{
            "enableFails", "ata/hdd", {{"SMARTEnableDisableOperations", kIOReturnNotPermitted, -1}}}),
    caseName);

struct NvmeComputer {
    // The registry is given a dispatcher that drops every callback, so no queued work ever runs;
    // when the drive carries no registry properties, a single capability flag is used instead.
    explicit NvmeComputer(sim::RecordedNvmeDrive drive) : registry([](std::function<void()>) {}) {
        auto properties =
            drive.registryProperties().value_or(Dictionary{{"NVMe SMART Capable", Value(true)}});
        stack = sim::addNvmeStack(registry, registry.root(), "disk0", std::move(properties));
        // The drive is attached to the device node that addSnvmeStack just created, so plug-in
        // calls for "disk0" reach it; registry is declared first so it exists before stack and
        // plugins use it.
        plugins.attach(stack.device, std::move(drive));
    }
    RegistryTree registry;
    sim::NvmeRegistryStack stack;
    sim::RecordedNvmePlugins plugins;
};

class NvmeRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(NvmeRecording, SavedFolderDecodesToTheLiveDictionary) {
    auto drive = sim::RecordedNvmeDrive::load(fixture(GetParam().fixture));
    for (const auto& f : GetParam().failures) drive.failOperation(f.operation, f.status, f.selector);
    // The drive is passed by value, so the live computer gets a copy that already has the injected
    // failures.
    NvmeComputer live(drive);
    RecordingDrivePlugins recorder(live.plugins);
    const auto liveReading = driveaccess::tsNVMe(live.registry, recorder).read("disk0");
    const auto liveTests = driveaccess::readNvmeSelfTestLog(live.registry, recorder, "disk0");
    ASSERT_TRUE(recorder.hasNvmeAnswers());

    ScratchFolder scratch;
    const auto folder = scratch.path() / "controller";
    // The live device's registry properties are saved with the answers, so the replay uses them
    // instead of NvmeComputer's default.
    recorder.saveNvmeFolder(folder, live.registry.properties(live.stack.device));
    NvmeComputer replayed(sim::RecordedNvmeDrive::load(folder));
    const auto replayedReading = driveaccess::tsNVMe(replayed.registry, replayed.plugins).read("disk0");
    // Each field of the reading is compared on its own, plus the self-test log, so a failing case
    // shows which part of the replay differs.
    EXPECT_EQ(replayedReading.outcome, liveReading.outcome);
    EXPECT_EQ(replayedReading.codes, liveReading.codes);
    EXPECT_EQ(replayedReading.errorLogStatus, liveReading.errorLogStatus);
    EXPECT_EQ(toJsonText(Value(replayedReading.values)), toJsonText(Value(liveReading.values)));
    EXPECT_EQ(driveaccess::readNvmeSelfTestLog(replayed.registry, replayed.plugins, "disk0"), liveTests);
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, NvmeRecording,
    ::testing::Values(
        RecordingCase{"qemu", "nvme/qemu-emulated", {}},
        RecordingCase{"selfTestLog", "nvme/default-internal", {}},
        RecordingCase{"selfTestLogFails", "nvme/default-internal", {{"GetLogPage", kIOReturnIOError, 6}}},
        RecordingCase{"errorLogOfThree", "nvme/elpe-3", {}},
        RecordingCase{"severalFirmwareSlots", "nvme/firmware-several-slots", {}},
        RecordingCase{"healthFails", "nvme/smart-read-failure", {}},
        RecordingCase{"identifyFails", "nvme/identify-failure", {}},
        RecordingCase{"errorLogFails", "nvme/elpe-3", {{"GetLogPage", kIOReturnTimeout, 1}}},
        RecordingCase{"slotLogFails", "nvme/elpe-3", {{"GetLogPage", kIOReturnUnsupported, 3}}}),
    caseName);

TEST(RecordingFolder, OnlyANewOrEmptyFolderIsWritten) {
    ScratchFolder scratch;
    sim::RecordedAtaComputer live(fixture("ata/hdd"));
    RecordingDrivePlugins recorder(live.plugins());
    // The returned dictionary is discarded; the read only has to fill the recorder with ATA
    // answers.
    readAta(live, recorder);

    const auto full = scratch.path() / "full";
    fs::create_directories(full);
    std::ofstream(full / "keep.txt") << "mine";
    const auto file = scratch.path() / "file";
    std::ofstream(file) << "not a folder";
    // Two refusals are checked: a folder that already holds a file, and a path that is an ordinary
    // file.
    for (const auto& refused : {full, file}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(recordingFolderProblem(refused));
        EXPECT_THROW(recorder.saveAtaFolder(refused), DriveRecordingError);
    }
    // After both refusals the full folder still holds only keep.txt, and the file keeps its text.
    EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1) << "nothing added";
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a folder");

    const auto empty = scratch.path() / "empty";
    fs::create_directories(empty);
    EXPECT_FALSE(recordingFolderProblem(empty));
    recorder.saveAtaFolder(empty);
    EXPECT_TRUE(fs::exists(empty / "smart-data.bin"));
    // No hidden half-written folder stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 3);

    // Nothing was read from an NVMe controller: nothing to save.
    EXPECT_THROW(recorder.saveNvmeFolder(scratch.path() / "nvme", std::nullopt), DriveRecordingError);
    // A refused NVMe save must not create its target folder either.
    EXPECT_FALSE(fs::exists(scratch.path() / "nvme"));
}

// Each value is built with an explicit width, including the largest u64, a negative i32 and i64,
// float and double, a nested dictionary with an array, and a null, and must round-trip through
// typed JSON as the identical Value.
TEST(TypedJson, EveryNumberKeepsItsWidth) {
    Dictionary properties{
        {"u8", Value::u8(200)},
        {"u16", Value::u16(4096)},
        {"u32", Value::u32(0xE00002C0)},
        {"u64", Value::u64(18446744073709551615ull)},
        {"i32", Value::i32(-5)},
        {"i64", Value(std::int64_t{-7})},
        {"float", Value(0.25f)},
        {"double", Value(2.0)},
        {"nested",
         Value(Dictionary{{"Medium Type", Value("Solid State")}, {"list", Value(Array{Value::u16(1)})}})},
        {"flag", Value(true)},
        {"none", Value()},
    };
    EXPECT_EQ(fromTypedJson(nlohmann::json::parse(toTypedJsonText(Value(properties)))), Value(properties));
}

}  // namespace
}  // namespace kelvane::platform::linux_
