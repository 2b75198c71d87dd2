// The helper program on a private system bus, as root, with a recording polkit authority: the
// open information methods, an installation from a path full of shell characters, a caller the
// authority refuses, the removal of a link planted in a user's folder, drive names that are
// not whole disks, and self-tests reaching the drive only for a caller the authority allows.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "machine_fixture.h"
#include "platform/dbus/bus_connection.h"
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

const std::string kHelper = KELVANE_HELPER_BINARY;
const fs::path kMachines = fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines";
const BusAddress kHelperObject{"com.tessaro.KelvaneHelper", "/com/tessaro/KelvaneHelper",
                               "com.tessaro.KelvaneHelper1"};
constexpr const char* kManageOther = "com.tessaro.kelvane.manage-other-user";
constexpr const char* kReadSmart = "com.tessaro.kelvane.read-smart";
constexpr const char* kSelfTest = "com.tessaro.kelvane.self-test";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
// The simulated laptop's hard disk, whose recording scripts a self-test: while one runs, each
// SMART READ DATA reports the next self-test execution status (byte 363), 249 first.
constexpr const char* kScriptedDisk = "disk3";
constexpr std::uint8_t kTestRunning = 249;

struct HelperBusTest : ::testing::Test {
    testing::PrivateBus bus{testing::PrivateBus::Kind::System};
    fs::path root =
        fs::temp_directory_path() / ("kelvane-helper-bus-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<testing::RecordingAuthority> authority;
    std::unique_ptr<ChildProcess> helper;
    std::unique_ptr<BusConnection> client;

    void TearDown() override {
        client.reset();
        helper.reset();
        fs::remove_all(root);
    }
    // Starts the helper on the simulated laptop, launchctl answering 0, and waits for its name.
    void startHelper(std::set<std::string> allowed) {
        authority = std::make_unique<testing::RecordingAuthority>(bus.address(), std::move(allowed));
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
        for (int i = 0; i < 400 && !call("Version").ok(); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(call("Version").ok()) << helper->standardError();
    }
    BusResult call(const std::string& method, Array arguments = {}) {
        return client->callAndWait(kHelperObject, method, std::move(arguments), 20s);
    }
    fs::path at(const std::string& path) const { return root / fs::path(path).relative_path(); }
    void write(const std::string& path, const std::string& content = "x") const {
        fs::create_directories(at(path).parent_path());
        std::ofstream(at(path)) << content;
    }
    // The self-test execution status in the drive's SMART data, read through the helper (which
    // needs the read-smart action allowed); -1 when the answer holds no SMART data.
    int selfTestStatus(const std::string& disk) {
        auto reply = call("ReadAtaDrive", {Value(disk)});
        EXPECT_TRUE(reply.ok()) << reply.errorName << " " << reply.errorMessage;
        if (!reply.ok() || !reply.values.at(0).dictionary()) return -1;
        const auto& answers = *reply.values.at(0).dictionary();
        auto data = answers.find("smart-data.bin");
        if (data == answers.end() || !data->second.array() || data->second.array()->size() != 512) return -1;
        return static_cast<int>(data->second.array()->at(363).toUInt64());
    }
    // The event log is written on a queue of its own: a line may come a moment after the reply.
    bool eventLogSays(const std::string& line) const {
        for (int i = 0; i < 200; ++i) {
            if (eventLog().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    std::string eventLog() const {
        std::ifstream in(at("/Users/Shared/Tessaro/Kelvane/Logs/kelvane.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(HelperBusTest, TellsAnyoneWhoItIsWithoutAskingTheAuthority) {
    startHelper({});
    auto version = call("Version");
    ASSERT_TRUE(version.ok()) << version.errorMessage;
    EXPECT_TRUE(version.values.at(0).stringOr().starts_with(
        "bid: com.tessaro.KelvaneHelper  version: 2.0.1  build: 414  hash: "));
    auto info = call("DaemonInfo");
    ASSERT_TRUE(info.ok()) << info.errorMessage;
    const auto& dictionary = *info.values.at(0).dictionary();
    EXPECT_EQ(dictionary.size(), 8u);
    EXPECT_EQ(dictionary.at("pid"), Value(static_cast<std::int32_t>(helper->pid())));
    EXPECT_EQ(dictionary.at("bid"), Value("com.tessaro.KelvaneHelper"));
    EXPECT_TRUE(authority->questions().empty());
}

TEST_F(HelperBusTest, InstallsFromAPathWithShellCharactersAndRunsNothing) {
    startHelper({kManageOther});
    const std::string bundle = "/Users/ada/Downloads/'; touch PWNED; '/Kelvane Agent.app";
    write(bundle + "/Contents/Resources/com.tessaro.KelvaneAgent.plist", "job");
    write(bundle + "/Contents/MacOS/Kelvane Agent", "program");

    auto reply = call("InstallAgent", {Value(bundle), Value(std::int32_t{501})});
    ASSERT_TRUE(reply.ok()) << reply.errorName << " " << reply.errorMessage;
    EXPECT_EQ(reply.values, Array{Value("succeeded")});
    EXPECT_TRUE(
        fs::exists(at("/Library/PrivilegedHelperTools/Kelvane Agent.app/Contents/MacOS/Kelvane Agent")));
    EXPECT_TRUE(fs::exists(at("/Library/LaunchAgents/com.tessaro.KelvaneAgent.plist")));
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().filename(), "PWNED");
    EXPECT_FALSE(fs::exists("PWNED"));
    const auto questions = authority->questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].subjectKind, "system-bus-name");
    EXPECT_EQ(questions[0].subjectName, client->uniqueName());
    EXPECT_EQ(questions[0].action, kManageOther);  // root acting for uid 501
}

TEST_F(HelperBusTest, ARefusedCallerIsDeniedAndNothingHappens) {
    startHelper({});
    write("/Bundle/Kelvane Agent.app/Contents/Resources/com.tessaro.KelvaneAgent.plist");
    write("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist");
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
    EXPECT_FALSE(fs::exists(at("/Library/PrivilegedHelperTools")));
    EXPECT_TRUE(fs::exists(at("/Library/LaunchDaemons/com.tessaro.KelvaneHelper.plist")));
    EXPECT_FALSE(helper->waitFor(100ms));  // still serving
    EXPECT_TRUE(call("Version").ok());
}

TEST_F(HelperBusTest, RemovalTakesALinkInTheUsersFolderAndLeavesItsTarget) {
    startHelper({kManageOther});
    const fs::path outside = root.string() + "-etc";
    fs::create_directories(outside);
    std::ofstream(outside / "passwd") << "root:x:0:0";
    fs::create_directories(at("/Users/ada/Library/Caches"));
    fs::create_directory_symlink(outside, at("/Users/ada/Library/Caches/kelvane-x"));
    write("/Users/ada/Library/Logs/Kelvane.log");

    auto reply = call("RemoveApp", {Value(std::uint32_t{501})});
    ASSERT_TRUE(reply.ok()) << reply.errorMessage;
    EXPECT_EQ(helper->waitFor(20s), 0);

    EXPECT_FALSE(fs::exists(fs::symlink_status(at("/Users/ada/Library/Caches/kelvane-x"))));
    EXPECT_FALSE(fs::exists(at("/Users/ada/Library/Logs/Kelvane.log")));
    EXPECT_TRUE(fs::exists(outside / "passwd"));
    EXPECT_NE(eventLog().find("DMN remove agent and daemon launch files, exit daemon"), std::string::npos);
    fs::remove_all(outside);
}

TEST_F(HelperBusTest, ADriveNameThatIsNotAWholeDiskIsRefused) {
    startHelper({kReadSmart});
    for (const char* name : {"../sda", "/dev/disk0", "disk0s1", "disk99", ""}) {
        auto reply = call("ReadAtaDrive", {Value(name)});
        EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.InvalidArgs") << name;
        EXPECT_NE(reply.errorMessage.find("not a whole disk"), std::string::npos) << reply.errorMessage;
    }
}

TEST_F(HelperBusTest, AnAllowedCallerStartsASelfTestOnTheDriveAndCannotAbortIt) {
    startHelper({kSelfTest, kReadSmart});
    ASSERT_NE(selfTestStatus(kScriptedDisk), kTestRunning) << "no test runs before one is started";

    auto started = call("StartSelfTest", {Value(kScriptedDisk), Value(std::uint8_t{1})});
    ASSERT_TRUE(started.ok()) << started.errorName << " " << started.errorMessage;
    EXPECT_EQ(started.values, Array{Value(platform::kIOReturnSuccess)});
    EXPECT_EQ(selfTestStatus(kScriptedDisk), kTestRunning);
    EXPECT_TRUE(eventLogSays(std::string("DMN self-test short on ") + kScriptedDisk + ": 0x00000000"))
        << eventLog();

    // The drive interface has no abort: the caller hears so and the test runs on.
    auto aborted = call("AbortSelfTest", {Value(kScriptedDisk)});
    ASSERT_TRUE(aborted.ok()) << aborted.errorName << " " << aborted.errorMessage;
    EXPECT_EQ(aborted.values, Array{Value(platform::kIOReturnUnsupported)});
    EXPECT_EQ(selfTestStatus(kScriptedDisk), kTestRunning);

    // Only the short (1) and extended (2) tests are sent; other kinds are a bad argument.
    auto other = call("StartSelfTest", {Value(kScriptedDisk), Value(std::uint8_t{127})});
    ASSERT_TRUE(other.ok()) << other.errorMessage;
    EXPECT_EQ(other.values, Array{Value(platform::kIOReturnBadArgument)});

    std::set<std::string> asked;
    for (const auto& question : authority->questions()) asked.insert(question.action);
    EXPECT_EQ(asked, (std::set<std::string>{kSelfTest, kReadSmart}));
}

TEST_F(HelperBusTest, SelfTestsOfARefusedCallerOrOfNoWholeDiskNeverReachADrive) {
    startHelper({kReadSmart});
    for (const char* method : {"StartSelfTest", "AbortSelfTest"}) {
        Array arguments{Value(kScriptedDisk)};
        if (std::string(method) == "StartSelfTest") arguments.push_back(Value(std::uint8_t{1}));
        EXPECT_EQ(call(method, arguments).errorName, kAccessDenied) << method;
    }
    EXPECT_NE(selfTestStatus(kScriptedDisk), kTestRunning);

    authority->allow({kSelfTest, kReadSmart});
    for (const char* name : {"disk3s1", "../disk3", "/dev/disk3"}) {
        auto reply = call("StartSelfTest", {Value(name), Value(std::uint8_t{1})});
        EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.InvalidArgs") << name;
    }
    EXPECT_NE(selfTestStatus(kScriptedDisk), kTestRunning);
    EXPECT_EQ(eventLog().find("DMN self-test"), std::string::npos) << eventLog();
}

TEST_F(HelperBusTest, TheClientPrintsTheHelpersRepliesAndSaysWhenThereIsNone) {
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
    for (const auto& c : cases) {
        auto argv = c.arguments;
        argv.insert(argv.begin(), KELVANE_CLIENT_BINARY);
        auto result = testing::runToEnd(argv, bus.environment(), 60s);
        EXPECT_EQ(result.exitStatus, c.status) << c.arguments[1] << ": " << result.standardError;
        EXPECT_TRUE(result.standardOutput.starts_with(c.output)) << result.standardOutput;
    }
    helper.reset();
    auto gone = testing::runToEnd({KELVANE_CLIENT_BINARY, "helper", "info"}, bus.environment(), 60s);
    EXPECT_EQ(gone.exitStatus, 3) << gone.standardError;
}

}  // namespace
}  // namespace kelvane
