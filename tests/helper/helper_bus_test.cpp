// The helper program on a private system bus, as root, with a recording polkit authority: the
// open information methods, an installation from a path full of shell characters, a caller the
// authority refuses, the removal of a link planted in a user's folder, drive names that are
// not whole disks, and self-tests started and stopped on the drive only for a caller the
// authority allows.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "driveaccess/ata/selftest_state.h"
#include "driveaccess/nvme/nvme_selftest_log.h"
#include "machine_fixture.h"
#include "platform/dbus/bus_connection.h"
#include "platform/dbus/raw_answers.h"
#include "platform/io_return.h"
#include "private_bus.h"
#include "recording_authority.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::dbus::BusAddress;
using platform::dbus::BusConnection;
using platform::dbus::BusResult;
using testing::ChildProcess;

// The helper and client binaries and the fixture folder come from build-time definitions.
const std::string kHelper = KELVANE_HELPER_BINARY;
const fs::path kMachines = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines";
// Bus name, object path and interface used by every helper call.
const BusAddress kHelperObject{"com.tessaro.KelvaneHelper", "/com/tessaro/KelvaneHelper",
                               "com.tessaro.KelvaneHelper1"};
// Authority action names; each test allows its own set of them.
constexpr const char* kManageOther = "com.tessaro.kelvane.manage-other-user";
constexpr const char* kReadSmart = "com.tessaro.kelvane.read-smart";
constexpr const char* kSelfTest = "com.tessaro.kelvane.self-test";
// The error name the helper returns when the authority refuses.
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
// The simulated laptop's hard disk, whose recording scripts its short and extended self-tests,
// and its internal NVMe SSD.
constexpr const char* kScriptedDisk = "disk3";
constexpr const char* kNvmeDisk = "disk0";

struct HelperBusTest : ::testing::Test {
    testing::PrivateBus bus{testing::PrivateBus::Kind::System};
    // The test name is added so each test in one process gets its own root.
    fs::path root =
        fs::temp_directory_path() / ("kelvane-helper-bus-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<testing::RecordingAuthority> authority;
    std::unique_ptr<ChildProcess> helper;
    std::unique_ptr<BusConnection> client;

    // The client goes first, then the helper process, then its files.
    void TearDown() override {
        client.reset();
        helper.reset();
        fs::remove_all(root);
    }
    // Starts the helper on the simulated laptop, launchctl answering 0, and waits for its name.
    void startHelper(std::set<std::string> allowed) {
        authority = std::make_unique<testing::RecordingAuthority>(bus.address(), std::move(allowed));
        // A copy of the default machine, written under the name helper-bus, in which the launch
        // tool exits 0 and one application is listed.
        auto machine =
            testing::writeChangedMachine(kMachines / "default.json", "helper-bus", [](nlohmann::json& m) {
                m["processes"] = {{"/bin/launchctl", {{"exitStatus", 0}}}};
                m["applications"] = {"com.tessaro.Kelvane"};
            });
        helper = std::make_unique<ChildProcess>(
            std::vector<std::string>{kHelper, "--desktop", "dbus", "--root", root.string(), "--machine",
                                     machine.string()},
            bus.environment());
        client = BusConnection::atAddress(bus.address());
        // Polls Version up to 400 times 25ms apart; the final call decides, and a failure shows
        // the helper's standard error.
        for (int i = 0; i < 400 && !call("Version").ok(); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(call("Version").ok()) << helper->standardError();
    }
    BusResult call(const std::string& method, Array arguments = {}) {
        // Every call waits up to 20 seconds for a reply.
        return client->callAndWait(kHelperObject, method, std::move(arguments), 20s);
    }
    // relative_path drops the leading slash, so /Users/ada becomes root/Users/ada; joining an
    // absolute path directly would discard root.
    fs::path at(const std::string& path) const { return root / fs::path(path).relative_path(); }
    void write(const std::string& path, const std::string& content = "x") const {
        // Parent folders are created first, so any nested path can be written.
        fs::create_directories(at(path).parent_path());
        std::ofstream(at(path)) << content;
    }
    // The drive's self-tests as its SMART data and self-test log tell them, read through the
    // helper (which needs the read-smart action allowed).
    driveaccess::SelfTestState selfTests(const std::string& disk) {
        // Only the NVMe disk is read with ReadNvmeDrive; every other name goes to ReadAtaDrive.
        const bool nvme = disk == kNvmeDisk;
        auto reply = call(nvme ? "ReadNvmeDrive" : "ReadAtaDrive", {Value(disk)});
        EXPECT_TRUE(reply.ok()) << reply.errorName << " " << reply.errorMessage;
        // A failed call, or a reply without a dictionary, gives a default-constructed state.
        if (!reply.ok() || !reply.values.at(0).dictionary()) return {};
        const auto& answers = *reply.values.at(0).dictionary();
        // Both drive kinds take the self-test log from the raw answer named log-06.bin.
        const auto log = platform::dbus::rawAnswerBytes(answers, "log-06.bin");
        if (nvme) return driveaccess::nvmeSelfTestState(log);
        const auto data = platform::dbus::rawAnswerBytes(answers, "smart-data.bin");
        platform::Sector smartData{}, testLog{};
        // SMART data should fill exactly one sector; copying only the smaller size keeps a short
        // or long answer from overrunning the fixed buffers.
        EXPECT_EQ(data.size(), smartData.size());
        std::copy_n(data.begin(), std::min(data.size(), smartData.size()), smartData.begin());
        std::copy_n(log.begin(), std::min(log.size(), testLog.size()), testLog.begin());
        // An empty log is passed as null rather than as a sector.
        return driveaccess::ataSelfTestState(smartData, log.empty() ? nullptr : &testLog);
    }
    bool testRuns(const std::string& disk) { return selfTests(disk).running; }
    // The event log is written on a queue of its own: a line may come a moment after the reply.
    bool eventLogSays(const std::string& line) const {
        // Up to 200 tries 25ms apart, about five seconds.
        for (int i = 0; i < 200; ++i) {
            if (eventLog().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    std::string eventLog() const {
        // A missing log file reads as an empty string.
        std::ifstream in(at("/Users/Shared/Tessaro/Kelvane/Logs/kelvane.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(HelperBusTest, TellsAnyoneWhoItIsWithoutAskingTheAuthority) {
    // No action is allowed, so these answers cannot depend on consent.
    startHelper({});
    auto version = call("Version");
    ASSERT_TRUE(version.ok()) << version.errorMessage;
    EXPECT_TRUE(version.values.at(0).stringOr().starts_with(
        "bid: com.tessaro.KelvaneHelper  version: 2.0.1  build: 414  hash: "));
    auto info = call("DaemonInfo");
    ASSERT_TRUE(info.ok()) << info.errorMessage;
    const auto& dictionary = *info.values.at(0).dictionary();
    // DaemonInfo has exactly eight keys, and pid must be the child process's id, sent as int32.
    EXPECT_EQ(dictionary.size(), 8u);
    EXPECT_EQ(dictionary.at("pid"), Value(static_cast<std::int32_t>(helper->pid())));
    EXPECT_EQ(dictionary.at("bid"), Value("com.tessaro.KelvaneHelper"));
    EXPECT_TRUE(authority->questions().empty());
}

TEST_F(HelperBusTest, InstallsFromAPathWithShellCharactersAndRunsNothing) {
    startHelper({kManageOther});
    // A quote and semicolons in the folder name would run a command if the path reached a shell;
    // the test checks that no PWNED file appears.
    const std::string bundle = "/Users/ada/Downloads/'; touch PWNED; '/Kelvane Agent.app";
    write(bundle + "/Contents/Resources/com.tessaro.KelvaneAgent.plist", "job");
    write(bundle + "/Contents/MacOS/Kelvane Agent", "program");

    // uid 501 is a user other than the root helper, so the authority is asked about the
    // manage-other-user action.
    auto reply = call("InstallAgent", {Value(bundle), Value(std::int32_t{501})});
    ASSERT_TRUE(reply.ok()) << reply.errorName << " " << reply.errorMessage;
    EXPECT_EQ(reply.values, Array{Value("succeeded")});
    EXPECT_TRUE(
        fs::exists(at("/Library/PrivilegedHelperTools/Kelvane Agent.app/Contents/MacOS/Kelvane Agent")));
    EXPECT_TRUE(fs::exists(at("/Library/LaunchAgents/com.tessaro.KelvaneAgent.plist")));
    // Searches the whole scratch tree, and then the working folder, for the file an injected
    // command would create.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().filename(), "PWNED");
    EXPECT_FALSE(fs::exists("PWNED"));
    const auto questions = authority->questions();
    // Exactly one authority question, asked about the calling connection's unique bus name.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].subjectKind, "system-bus-name");
    EXPECT_EQ(questions[0].subjectName, client->uniqueName());
    EXPECT_EQ(questions[0].action, kManageOther);  // root acting for uid 501
}

TEST_F(HelperBusTest, ARefusedCallerIsDeniedAndNothingHappens) {
    startHelper({});
    write("/Bundle/Kelvane Agent.app/Contents/Resources/com.tessaro.KelvaneAgent.plist");
    // A daemon launch file is planted so the test can see that a refused removal leaves it in
    // place.
    write("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist");
    // Each method gets arguments of its own shape, and each must still answer AccessDenied.
    struct Case {
        std::string method;
        Array arguments;
    } cases[] = {
        {"InstallAgent", {Value("/Bundle/Kelvane Agent.app"), Value(std::int32_t{501})}},
        {"LoadAgent", {Value(true), Value(std::int32_t{501})}},
        {"RemoveApp", {Value(std::uint32_t{501})}},
        {"RemoveAgent", {Value(std::int32_t{501})}},
        {"LoadSATDriver", {}},
        {"ReadAtaDrive", {Value("disk0")}},
    };
    for (const auto& c : cases) {
        auto reply = call(c.method, c.arguments);
        EXPECT_EQ(reply.errorName, kAccessDenied) << c.method;
    }
    // No installation folder appeared, and the daemon file is still there.
    EXPECT_FALSE(fs::exists(at("/Library/PrivilegedHelperTools")));
    EXPECT_TRUE(fs::exists(at("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist")));
    // waitFor returning false after 100ms means the process has not exited, and Version still
    // answers.
    EXPECT_FALSE(helper->waitFor(100ms));  // still serving
    EXPECT_TRUE(call("Version").ok());
}

TEST_F(HelperBusTest, RemovalTakesALinkInTheUsersFolderAndLeavesItsTarget) {
    startHelper({kManageOther});
    // A folder beside the scratch root, outside it, is the target the planted link points to.
    const fs::path outside = root.string() + "-etc";
    fs::create_directories(outside);
    std::ofstream(outside / "passwd") << "root:x:0:0";
    fs::create_directories(at("/Users/ada/Library/Caches"));
    // The link sits among the user's caches and points out of the user's tree.
    fs::create_directory_symlink(outside, at("/Users/ada/Library/Caches/kelvane-x"));
    write("/Users/ada/Library/Logs/Kelvane.log");

    auto reply = call("RemoveApp", {Value(std::uint32_t{501})});
    ASSERT_TRUE(reply.ok()) << reply.errorMessage;
    // RemoveApp ends the helper, which must exit with status 0 within 20 seconds.
    EXPECT_EQ(helper->waitFor(20s), 0);

    // symlink_status looks at the link itself, so this passes only if the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("/Users/ada/Library/Caches/kelvane-x"))));
    EXPECT_FALSE(fs::exists(at("/Users/ada/Library/Logs/Kelvane.log")));
    // The file behind the link survives.
    EXPECT_TRUE(fs::exists(outside / "passwd"));
    EXPECT_NE(eventLog().find("DMN remove agent and daemon launch files, exit daemon"), std::string::npos);
    // The outside folder is not under root, so TearDown would not remove it.
    fs::remove_all(outside);
}

TEST_F(HelperBusTest, ADriveNameThatIsNotAWholeDiskIsRefused) {
    startHelper({kReadSmart});
    // A parent step, a device path, a partition, an unknown disk and the empty name each get
    // InvalidArgs with the same message.
    for (const char* name : {"../sda", "/dev/disk0", "disk0s1", "disk99", ""}) {
        auto reply = call("ReadAtaDrive", {Value(name)});
        EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.InvalidArgs") << name;
        EXPECT_NE(reply.errorMessage.find("not a whole disk"), std::string::npos) << reply.errorMessage;
    }
}

// Each drive's own self-test, started and then stopped through the helper: the drive refuses
// what it does not offer (the SATA SSD has no conveyance test, an NVMe controller none at all),
// and a stopped test is in the drive's log as aborted.
TEST_F(HelperBusTest, AnAllowedCallerStartsAndAbortsTheDrivesOwnSelfTests) {
    // Self-test and read-smart are both allowed, so the drive's state can be read before and after
    // each step.
    startHelper({kSelfTest, kReadSmart});
    struct Case {
        const char* disk;
        std::uint8_t test;
        platform::IOReturn started;
        std::string loggedAs;  // the aborted result's test, as the log names it
        std::string abortedAs;
    } cases[] = {
        {kScriptedDisk, 1, platform::kIOReturnSuccess, "Short offline", "Aborted by host"},
        {kScriptedDisk, 3, platform::kIOReturnSuccess, "Conveyance offline", "Aborted by host"},
        {"disk2", 3, platform::kIOReturnDeviceError, "", ""},
        {kNvmeDisk, 2, platform::kIOReturnSuccess, "Extended", "Aborted by a Device Self-test command"},
        {kNvmeDisk, 3, platform::kIOReturnUnsupported, "", ""},
        {kScriptedDisk, 127, platform::kIOReturnBadArgument, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.disk) + " test " + std::to_string(c.test));
        // Each case starts from an idle drive, which also checks that the previous case's abort
        // took effect.
        ASSERT_FALSE(selfTests(c.disk).running) << "no test runs before one is started";
        auto started = call("StartSelfTest", {Value(c.disk), Value(c.test)});
        ASSERT_TRUE(started.ok()) << started.errorName << " " << started.errorMessage;
        EXPECT_EQ(started.values, Array{Value(c.started)});
        // A refused start must leave the drive idle; a successful one must leave a test running.
        EXPECT_EQ(selfTests(c.disk).running, c.started == platform::kIOReturnSuccess);
        // Refused starts have nothing to abort.
        if (c.started != platform::kIOReturnSuccess) continue;

        auto aborted = call("AbortSelfTest", {Value(c.disk)});
        ASSERT_TRUE(aborted.ok()) << aborted.errorName << " " << aborted.errorMessage;
        EXPECT_EQ(aborted.values, Array{Value(platform::kIOReturnSuccess)});
        const auto after = selfTests(c.disk);
        EXPECT_FALSE(after.running);
        ASSERT_FALSE(after.results.empty());
        // The first log entry names the aborted test and how it ended, and an abort does not count
        // as a failure.
        EXPECT_EQ(after.results.front().test, c.loggedAs);
        EXPECT_EQ(after.results.front().outcome, c.abortedAs);
        EXPECT_FALSE(after.results.front().failed);
    }
    // The refused conveyance start on disk2 is logged with its return code in hex; the log is
    // polled because it can lag the reply.
    EXPECT_TRUE(eventLogSays(std::string("DMN self-test conveyance on disk2: 0xe00002ef"))) << eventLog();
    EXPECT_TRUE(eventLogSays(std::string("DMN self-test abort on ") + kNvmeDisk + ": 0x00000000"))
        << eventLog();

    // Stopping a drive that runs no test changes nothing and is no fault.
    auto idle = call("AbortSelfTest", {Value("disk2")});
    ASSERT_TRUE(idle.ok()) << idle.errorMessage;
    EXPECT_EQ(idle.values, Array{Value(platform::kIOReturnSuccess)});

    // Only the two allowed actions were asked about, however many questions there were.
    std::set<std::string> asked;
    for (const auto& question : authority->questions()) asked.insert(question.action);
    EXPECT_EQ(asked, (std::set<std::string>{kSelfTest, kReadSmart}));
}

TEST_F(HelperBusTest, SelfTestsOfARefusedCallerOrOfNoWholeDiskNeverReachADrive) {
    // Only read-smart is allowed, so both self-test methods must be refused while the drive state
    // can still be read.
    startHelper({kReadSmart});
    for (const char* method : {"StartSelfTest", "AbortSelfTest"}) {
        Array arguments{Value(kScriptedDisk)};
        // StartSelfTest takes the test number as a second argument; AbortSelfTest takes only the
        // disk.
        if (std::string(method) == "StartSelfTest") arguments.push_back(Value(std::uint8_t{1}));
        EXPECT_EQ(call(method, arguments).errorName, kAccessDenied) << method;
    }
    EXPECT_FALSE(testRuns(kScriptedDisk));

    // Once self-tests are allowed on the running authority, only the name check can refuse these
    // names.
    authority->allow({kSelfTest, kReadSmart});
    for (const char* name : {"disk3s1", "../disk3", "/dev/disk3"}) {
        auto reply = call("StartSelfTest", {Value(name), Value(std::uint8_t{1})});
        EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.InvalidArgs") << name;
    }
    EXPECT_FALSE(testRuns(kScriptedDisk));
    // The event log has no self-test line at all: neither the refused calls nor the invalid ones
    // reached a drive.
    EXPECT_EQ(eventLog().find("DMN self-test"), std::string::npos) << eventLog();
}

TEST_F(HelperBusTest, TheClientPrintsTheHelpersRepliesAndSaysWhenThereIsNone) {
    // The client runs as a separate process on the same private bus.
    startHelper({"com.tessaro.kelvane.manage", kManageOther});
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    } cases[] = {
        {{"helper", "version"}, 0, "bid: com.tessaro.KelvaneHelper  version: 2.0.1  build: 414  hash: "},
        {{"helper", "start"}, 0, "1\n"},
        {{"helper", "install", "/no/such/bundle"}, 0, "failed\n"},
        {{"helper", "frobnicate"}, 2, ""},
    };
    // Each case runs the client binary with its arguments and checks the exit status and the start
    // of the output; an unknown command exits 2 with no output.
    for (const auto& c : cases) {
        auto argv = c.arguments;
        argv.insert(argv.begin(), KELVANE_CLIENT_BINARY);
        // runToEnd waits up to 60 seconds for the client to finish.
        auto result = testing::runToEnd(argv, bus.environment(), 60s);
        EXPECT_EQ(result.exitStatus, c.status) << c.arguments[1] << ": " << result.standardError;
        EXPECT_TRUE(result.standardOutput.starts_with(c.output)) << result.standardOutput;
    }
    // Once the helper is stopped its name leaves the bus, and the client must then exit with
    // status 3.
    helper.reset();
    auto gone = testing::runToEnd({KELVANE_CLIENT_BINARY, "helper", "info"}, bus.environment(), 60s);
    EXPECT_EQ(gone.exitStatus, 3) << gone.standardError;
}

}  // namespace
}  // namespace kelvane
