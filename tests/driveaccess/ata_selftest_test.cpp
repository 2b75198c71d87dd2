// Starting, following and ending a self-test, on the virtual clock.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ata_test_support.h"
#include "driveaccess/ata/ts_smart.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/sim/recorded_ata_drive.h"

namespace kelvane::driveaccess {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using platform::sim::RecordedAtaComputer;

// Records each end-of-test report: calls counts the reports, note keeps the last text passed, and
// onEnd, when set, runs after both are updated. calls is atomic so the count can be read on a
// thread other than the one that reported.
struct Delegate : SelfTestDelegate {
    std::atomic<int> calls{0};
    std::string note;
    std::function<void()> onEnd;
    // Stores the note before counting, so a test that sees calls reach 1 also sees the note; onEnd
    // runs last, which lets runToEnd stop the dispatcher from inside the report.
    void endOfTest(const std::string& n) override {
        note = n;
        ++calls;
        if (onEnd) onEnd();
    }
};

// A drive folder with a scripted short test and the polling times given.
std::filesystem::path writeTestDrive(const TempDir& dir, std::uint8_t shortPoll, std::uint8_t extendedPoll,
                                     std::optional<std::string> script, std::uint16_t extendedLong = 0) {
    DriveFolderContents contents;
    // Revision 16 SMART data with attributes 5 and 9, plus the bytes the reader takes polling
    // times from: 372 is the short time, 373 the extended one, and 375–376 hold extendedLong low
    // byte first, so 3 gives 375 = 3 and 376 = 0, while 0xFFFF gives 0xFF in both.
    contents.smart = smartSectors(16, {{.id = 5}, {.id = 9, .raw48 = 100}},
                                  {{367, 0x7B},
                                   {372, shortPoll},
                                   {373, extendedPoll},
                                   {375, static_cast<std::uint8_t>(extendedLong)},
                                   {376, static_cast<std::uint8_t>(extendedLong >> 8)}});
    // The self-test log served at address 6 before and during the test; it holds one entry, so a
    // read made before the drive switches logs gives a one-entry selftestResults.
    Sector log{};
    putWord(log, 0, 1);
    log[508] = 1;
    log[2] = 1;
    log[4] = 50;  // one short test at 50 hours
    // Must follow every byte edit above, since the checksum covers the whole sector.
    fixChecksum(log);
    contents.logs = {{6, log}};
    // With nullopt the drive gets no script; AnyOtherNameRunsTheShortTest uses that to check only
    // the command and the timing.
    contents.selftestJson = script;
    writeDriveFolder(dir.path(), contents);
    // The log the drive switches to once a script naming "after.bin" finishes: a copy of the first
    // log with a second descriptor, so the merged results have two entries with this one first.
    Sector after = log;
    after[508] = 2;
    after[26] = 1;     // descriptor 2: short offline
    after[27] = 0x71;  // read failure, 10 % remaining
    after[28] = 120;
    // Recomputed because bytes changed after copying, so the copied checksum no longer matches.
    fixChecksum(after);
    writeSector(dir.path() / "after.bin", after);
    return dir.path();
}

// Everything a self-test needs: a one-drive computer, the virtual clock, a reader.
struct Bench {
    TempDir dir;
    std::unique_ptr<RecordedAtaComputer> computer;
    FakeLookup db = FakeLookup::standard();
    // Virtual clock: runFor and drain advance time without real waiting, so a three-day test runs
    // in moments.
    dispatch::Dispatcher dispatcher{dispatch::Dispatcher::ClockMode::Virtual, 2};
    std::unique_ptr<tsSMART> reader;
    // Held by shared_ptr so AGoneDelegateIsNotCalled can drop the only owner mid-test.
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    // One dictionary per polling tick, in order; in these tests ticks[n] is the tick whose
    // test_elapsed is n + 1.
    std::vector<Dictionary> ticks;

    Bench(std::uint8_t shortPoll, std::uint8_t extendedPoll, std::optional<std::string> script,
          std::uint16_t extendedLong = 0) {
        // The drive folder must exist before the computer, and the computer before the reader,
        // which takes its registry and plugins.
        computer = std::make_unique<RecordedAtaComputer>(
            writeTestDrive(dir, shortPoll, extendedPoll, script, extendedLong));
        reader = std::make_unique<tsSMART>(computer->registry(), computer->plugins(), db, false, &dispatcher);
        reader->setDelegate(delegate);
        // Captures this, so every tick must run while the Bench is alive.
        reader->setTickObserver([this](const Dictionary& d) { ticks.push_back(d); });
        // The test start takes its polling times from the last read.
        EXPECT_FALSE(reader->readSATAbsd(computer->bsdName(), std::nullopt, std::nullopt).empty());
        // Set after the read because a read empties the drive properties first; startTest finds
        // its drive by this property, as OpenFailureStartsNothing shows by pointing it at disk9.
        reader->setDriveProperty("bsdName", Value(computer->bsdName()));
    }
    // Runs the main queue until the delegate was told (or an hour of virtual time passed).
    void runToEnd(dispatch::Duration limit = 24h) {
        // Replaces any earlier onEnd, so a test that sets its own hook must run the dispatcher
        // itself, as TheDelegateMayReadAtOnce does.
        delegate->onEnd = [this] { dispatcher.stop(); };
        // limit caps virtual time when the delegate is never told; the tests then see the count
        // still at its old value.
        dispatcher.runFor(limit);
    }
    // The recorded drive, for its command journal, connection count and failure injection.
    auto& drive() { return computer->drive(); }
};

// 12 ticks of each remaining-tenths value from 9 down to 0, then a read failure result.
const char* kTwoMinuteScript = R"({"short": {"byte363": [
    {"value": 249, "ticks": 12}, {"value": 248, "ticks": 12}, {"value": 247, "ticks": 12},
    {"value": 246, "ticks": 12}, {"value": 245, "ticks": 12}, {"value": 244, "ticks": 12},
    {"value": 243, "ticks": 12}, {"value": 242, "ticks": 12}, {"value": 241, "ticks": 12},
    {"value": 240, "ticks": 12}, 113], "log": "after.bin"}})";

// Two-minute short polling time gives 120 s of expected run; the script has ten groups of 12
// ticks, one per remaining-tenths value, then the final result byte.
TEST(AtaSelftestTest, TwoMinuteShortTestRunsToItsEnd) {
    Bench b(2, 30, kTwoMinuteScript);
    // Clears the journal left by the constructor's read, so journal[0] is the test's own open.
    b.drive().clearJournal();
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    EXPECT_TRUE(b.reader->testInProgress());
    // The in-progress flag is already set when startTest returns, before any tick has run.
    EXPECT_EQ(*find(b.reader->driveProperties(), "tip"), Value(true));
    b.runToEnd();

    // 121 = 10 values × 12 ticks + 1 tick for the final 113.
    ASSERT_EQ(b.ticks.size(), 121u);
    // Tick 30 is at 30 s of 120: remaining 120 − 30 = 90, progress 30 / 120 = 25 %; it lies in the
    // third group (ticks 25–36, byte 247), whose 7 remaining tenths read as 30 %.
    const auto& t30 = b.ticks[29];
    EXPECT_EQ(*find(t30, "test_elapsed"), Value(30.0));
    EXPECT_EQ(*find(t30, "test_remaining"), Value(90.0));
    EXPECT_EQ(*find(t30, "test_progress"), Value(25.0));
    EXPECT_EQ(stringAt(t30, "test_status"), "Test In Progress 30%");
    // The first group's byte 249 holds 9 remaining tenths, hence 10 %.
    EXPECT_EQ(stringAt(b.ticks[0], "test_status"), "Test In Progress 10%");
    EXPECT_EQ(*find(b.ticks[0], "test_elapsed"), Value(1.0)) << "the first tick fires at once and counts 1";
    const auto& last = b.ticks.back();
    // 113 is 0x71, the read-failure code with 1 tenth remaining that after.bin also stores, hence
    // 90 %.
    EXPECT_EQ(stringAt(last, "test_status"), "Read Failure 90%");
    // 121 − 120 s = −1.
    EXPECT_EQ(*find(last, "test_remaining"), Value(-1.0)) << "an overrun goes negative";

    EXPECT_EQ(b.delegate->calls.load(), 1);
    EXPECT_EQ(b.delegate->note, "endoftest");
    auto d = b.reader->driveProperties();
    EXPECT_EQ(*find(d, "tip"), Value(false));
    // after.bin is read at the end of the test, and its second descriptor comes first.
    EXPECT_EQ(find(d, "selftestResults")->array()->size(), 2u) << "the log read at the end is merged";
    EXPECT_EQ(stringAt(*find(d, "selftestResults")->array()->at(0).dictionary(), "Status"),
              "Read Failure 90%");
    EXPECT_FALSE(b.reader->testInProgress());
    // Ending the test closes the connection, turns SMART off again and releases every registry
    // object it retained.
    EXPECT_EQ(b.drive().openConnections(), 0);
    EXPECT_FALSE(b.drive().smartEnabled());
    EXPECT_EQ(b.computer->registry().retainedObjectCount(), 0);

    auto journal = b.drive().journal();
    // Enable, then the start command with 0 for the short test; the tail reads log 6, disables
    // SMART and releases the interface, in that order.
    ASSERT_GE(journal.size(), 6u);
    EXPECT_EQ(journal[0], "open");
    EXPECT_EQ(journal[1], "SMARTEnableDisableOperations(1)");
    EXPECT_EQ(journal[2], "SMARTExecuteOffLineImmediate(0)");
    EXPECT_EQ(journal[journal.size() - 3], "SMARTReadLogAtAddress(6)");
    EXPECT_EQ(journal[journal.size() - 2], "SMARTEnableDisableOperations(0)");
    EXPECT_EQ(journal.back(), "Release");
}

TEST(AtaSelftestTest, ReadsAndSecondTestsAreRefusedWhileATestRuns) {
    Bench b(2, 30, kTwoMinuteScript);
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    // Ten virtual seconds in, the test holds the drive connection.
    b.dispatcher.runFor(10s);
    platform::IOReturn status = 0;
    // A read during the test is refused with kIOReturnBusy instead of opening a second connection.
    auto d = b.reader->readSATAbsd(b.computer->bsdName(), std::nullopt, std::nullopt, &status);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(status, kIOReturnBusy);
    EXPECT_EQ(b.reader->startTest("Extended"), kIOReturnBusy);
    EXPECT_EQ(b.reader->openSMARTInterface(b.computer->bsdName()), kIOReturnBusy);
    b.reader->closeSMARTInterface();  // must not close the test's connection
    // The test's connection is still the one open.
    EXPECT_EQ(b.drive().openConnections(), 1);
    EXPECT_EQ(*find(b.reader->driveProperties(), "tip"), Value(true))
        << "the refused read left the progress keys";
    // Once the end is reported the busy state is gone and a normal read succeeds with status 0.
    b.runToEnd();
    EXPECT_EQ(b.delegate->calls.load(), 1);
    EXPECT_FALSE(b.reader->readSATAbsd(b.computer->bsdName(), std::nullopt, std::nullopt, &status).empty());
    EXPECT_EQ(status, 0u);
}

TEST(AtaSelftestTest, ADriveThatIsNotTestingYetEndsOnTheFirstTick) {
    // Byte 0 on the first tick means the drive reports no test running, so the reader treats the
    // test as finished.
    Bench b(2, 30, R"({"short": {"byte363": [0]}})");  // still says its last test passed
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    b.runToEnd();
    // One tick only: the first one already ends the test.
    ASSERT_EQ(b.ticks.size(), 1u);
    EXPECT_EQ(*find(b.ticks[0], "test_elapsed"), Value(1.0));
    EXPECT_EQ(stringAt(b.ticks[0], "test_status"), "Pass 100%");
    EXPECT_EQ(b.delegate->calls.load(), 1);
}

TEST(AtaSelftestTest, AbortStopsPollingAndTellsTheDelegateOnce) {
    Bench b(2, 30, kTwoMinuteScript);
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    // Five virtual seconds give at least five ticks, the first firing at start.
    b.dispatcher.runFor(5s);
    std::size_t ticksBefore = b.ticks.size();
    EXPECT_GE(ticksBefore, 5u);
    // Cleared so the journal afterwards holds only what the abort sends.
    b.drive().clearJournal();
    b.reader->abortSelftest();
    b.reader->abortSelftest();  // twice: still one end
    // Ten minutes would allow many more ticks, so an unchanged tick count shows polling stopped.
    b.runToEnd(10min);
    EXPECT_EQ(b.delegate->calls.load(), 1);
    EXPECT_EQ(b.ticks.size(), ticksBefore) << "no tick after the abort";
    auto d = b.reader->driveProperties();
    EXPECT_EQ(*find(d, "tip"), Value(false));
    EXPECT_EQ(find(d, "selftestResults")->array()->size(), 1u) << "the drive's test goes on: the old log";
    auto journal = b.drive().journal();
    // The abort reads log 6, disables SMART and releases the interface; it sends no command to the
    // drive's running test.
    EXPECT_EQ(journal, (std::vector<std::string>{"SMARTReadLogAtAddress(6)",
                                                 "SMARTEnableDisableOperations(0)", "Release"}))
        << "no command stops the drive's test";
    EXPECT_EQ(b.drive().openConnections(), 0);
    EXPECT_EQ(b.computer->registry().retainedObjectCount(), 0);
}

TEST(AtaSelftestTest, AbortWithNoTestRunningDoesNothing) {
    Bench b(2, 30, kTwoMinuteScript);
    b.drive().clearJournal();
    b.reader->abortSelftest();
    // With no test running the abort sends nothing and reports nothing; drain runs anything it may
    // have queued.
    b.dispatcher.drain();
    EXPECT_EQ(b.delegate->calls.load(), 0);
    EXPECT_TRUE(b.drive().journal().empty());
}

TEST(AtaSelftestTest, AbortFromAnotherThread) {
    Bench b(2, 30, kTwoMinuteScript);
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    // The abort runs on a separate thread and is joined before the clock runs; the end is still
    // counted once and the in-progress flag cleared.
    std::thread other([&] { b.reader->abortSelftest(); });
    other.join();
    b.runToEnd(10min);
    EXPECT_EQ(b.delegate->calls.load(), 1);
    EXPECT_FALSE(b.reader->testInProgress());
}

TEST(AtaSelftestTest, ExtendedUsesTheExtendedPollingTime) {
    // 0xFF in byte 373: bytes 375–376 (3 minutes here) give the duration.
    Bench b(2, 0xFF, R"({"extended": {"byte363": [{"value": 249, "ticks": 60}, 0]}})", 3);
    // Extended sends the start command with 1, checked at the end.
    ASSERT_EQ(b.reader->startTest("Extended"), 0u);
    b.runToEnd();
    // 60 ticks of 249, then the 0 that ends the test: 61.
    ASSERT_EQ(b.ticks.size(), 61u);
    // Tick 60 of 180 s: remaining 180 − 60 = 120, progress 60 × 100 / 180 ≈ 33.3.
    EXPECT_EQ(*find(b.ticks[59], "test_remaining"), Value(120.0));
    EXPECT_NEAR(find(b.ticks[59], "test_progress")->toDouble(), 60.0 * 100 / 180, 1e-9);
    auto journal = b.drive().journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SMARTExecuteOffLineImmediate(1)"), journal.end());
}

TEST(AtaSelftestTest, ADriveStuckInProgressIsFollowedForThreeDaysAtMost) {
    // 0xFFFF minutes of polling time and a status byte of 0xFF that never changes.
    Bench b(2, 0xFF, R"({"extended": {"byte363": [255]}})", 0xFFFF);
    // Drops the observer: three days of one-second ticks would store 259,200 dictionaries.
    b.reader->setTickObserver(nullptr);
    ASSERT_EQ(b.reader->startTest("Extended"), 0u);
    // The clock runs past the 72-hour cap, so the stop comes from the reader, not from the limit.
    b.runToEnd(96h);
    EXPECT_EQ(b.delegate->calls.load(), 1) << "the reader ends the test itself";
    const auto d = b.reader->driveProperties();
    // The reader stops at exactly 72 × 3600 = 259,200 s elapsed and reports "Did Not Finish".
    EXPECT_EQ(*find(d, "test_elapsed"), Value(72.0 * 3600));
    EXPECT_EQ(stringAt(d, "test_status"), "Did Not Finish");
    EXPECT_EQ(*find(d, "tip"), Value(false));
    EXPECT_EQ(b.drive().openConnections(), 0);
}

TEST(AtaSelftestTest, RemainingTenthsAboveNineGiveNoPercentage) {
    // Polling times 0 and bytes 255, 250, 0: the first two carry remaining-tenths values 15 and
    // 10, both above 9.
    Bench b(0, 0, R"({"short": {"byte363": [255, 250, 0]}})");
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    b.runToEnd();
    ASSERT_EQ(b.ticks.size(), 3u);
    for (std::size_t i : {0u, 1u}) {
        // Such ticks get the plain status with no percentage and progress 0.
        EXPECT_EQ(stringAt(b.ticks[i], "test_status"), "Test In Progress") << i;
        EXPECT_EQ(*find(b.ticks[i], "test_progress"), Value(0.0)) << i;
    }
}

TEST(AtaSelftestTest, ProgressStopsAtAHundredWhenTheTestOverruns) {
    // One minute of polling time; the drive takes three.
    Bench b(1, 30, R"({"short": {"byte363": [{"value": 241, "ticks": 180}, 0]}})");
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    b.runToEnd();
    // 180 ticks of 241 plus the final 0: 181.
    ASSERT_EQ(b.ticks.size(), 181u);
    // Tick 120 is at 120 s against an expected 60: progress is capped at 100 while remaining keeps
    // falling, 60 − 120 = −60.
    EXPECT_EQ(*find(b.ticks[119], "test_progress"), Value(100.0));
    EXPECT_EQ(*find(b.ticks[119], "test_remaining"), Value(-60.0));
}

TEST(AtaSelftestTest, AnyOtherNameRunsTheShortTest) {
    Bench b(2, 30, std::nullopt);
    // An unrecognized name starts the short test (command argument 0) with the short polling time.
    ASSERT_EQ(b.reader->startTest("Conveyance"), 0u);
    b.runToEnd();
    auto journal = b.drive().journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SMARTExecuteOffLineImmediate(0)"), journal.end());
    EXPECT_EQ(*find(b.ticks[0], "test_remaining"), Value(119.0)) << "the short test's 2 minutes";
}

TEST(AtaSelftestTest, NoPollingTimeTakesTheDrivesOwnEstimate) {
    // With no polling time, progress comes from the drive's remaining tenths: 249 gives (10 − 9) ×
    // 10 = 10, 246 gives 40; no test_remaining is written because there is no expected duration.
    Bench b(0, 0, R"({"short": {"byte363": [249, 246, 0]}})");
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    b.runToEnd();
    ASSERT_EQ(b.ticks.size(), 3u);
    EXPECT_EQ(*find(b.ticks[0], "test_progress"), Value(10.0));
    EXPECT_EQ(*find(b.ticks[1], "test_progress"), Value(40.0));
    EXPECT_FALSE(find(b.ticks[0], "test_remaining"));
    EXPECT_EQ(*find(b.ticks[2], "test_progress"), Value(100.0));
}

TEST(AtaSelftestTest, OpenFailureStartsNothing) {
    Bench b(2, 30, kTwoMinuteScript);
    // Injected open failure: startTest returns its status, changes no property and schedules no
    // tick.
    b.drive().failOperation("open", platform::kIOReturnNotPrivileged);
    auto before = b.reader->driveProperties();
    EXPECT_EQ(b.reader->startTest("Short"), platform::kIOReturnNotPrivileged);
    b.dispatcher.runFor(5s);
    EXPECT_EQ(b.reader->driveProperties(), before);
    EXPECT_TRUE(b.ticks.empty());
    EXPECT_EQ(b.delegate->calls.load(), 0);
    EXPECT_FALSE(b.reader->testInProgress());

    // Points the reader at a name the registry lacks; with open working again the result is
    // kIOReturnNoDevice.
    b.reader->setDriveProperty("bsdName", Value("disk9"));
    b.drive().failOperation("open", 0);
    EXPECT_EQ(b.reader->startTest("Short"), platform::kIOReturnNoDevice);
}

TEST(AtaSelftestTest, WithoutADispatcherNoTestStarts) {
    TempDir dir;
    RecordedAtaComputer computer(writeTestDrive(dir, 2, 30, std::nullopt));
    FakeLookup db;
    // Built without a dispatcher: startTest refuses with kIOReturnUnsupported before opening any
    // connection.
    tsSMART reader(computer.registry(), computer.plugins(), db, false);
    reader.setDriveProperty("bsdName", Value(computer.bsdName()));
    EXPECT_EQ(reader.startTest("Short"), platform::kIOReturnUnsupported);
    EXPECT_EQ(computer.drive().openConnections(), 0);
}

TEST(AtaSelftestTest, AGoneDelegateIsNotCalled) {
    Bench b(2, 30, R"({"short": {"byte363": [249, 0]}})");
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    // The Bench held the only shared_ptr, so the delegate is gone; the reader still ends the test
    // on the script's 0 and closes the connection.
    b.delegate.reset();
    b.dispatcher.runFor(1min);
    EXPECT_FALSE(b.reader->testInProgress());
    EXPECT_EQ(b.drive().openConnections(), 0);
}

TEST(AtaSelftestTest, DestroyingTheReaderMidTestIsSafe) {
    Bench b(2, 30, kTwoMinuteScript);
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    b.dispatcher.runFor(3s);
    // Destroying the reader mid-test closes the connection and releases registry objects; later
    // dispatcher time reaches neither the reader nor the delegate.
    b.reader.reset();
    b.dispatcher.runFor(1min);
    EXPECT_EQ(b.delegate->calls.load(), 0);
    EXPECT_EQ(b.drive().openConnections(), 0);
    EXPECT_EQ(b.computer->registry().retainedObjectCount(), 0);
}

TEST(AtaSelftestTest, TheDelegateMayReadAtOnce) {
    Bench b(2, 30, R"({"short": {"byte363": [249, 0]}})");
    Dictionary readInEnd;
    ASSERT_EQ(b.reader->startTest("Short"), 0u);
    // Own hook instead of runToEnd's: reads from inside the end report, then stops the dispatcher.
    b.delegate->onEnd = [&] {
        readInEnd = b.reader->readSATAbsd(b.computer->bsdName(), std::nullopt, std::nullopt);
        b.dispatcher.stop();
    };
    b.dispatcher.runFor(1h);
    EXPECT_EQ(b.delegate->calls.load(), 1);
    // A non-empty result shows reads are no longer refused as busy by the time the delegate runs.
    EXPECT_FALSE(readInEnd.empty());
}

}  // namespace
}  // namespace kelvane::driveaccess
