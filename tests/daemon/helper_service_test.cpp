// The helper's service: who it says it is, its connections, the SAT driver, and which caller
// must be authorised for what, refused callers getting an error with nothing done.

#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "helper_test_world.h"

namespace kelvane::daemon {
namespace {

using testing::ask;
using testing::FakeCaller;
using testing::HelperWorld;

// The first four values come from the bundle info built with the hash "abc1234". The pid, uuid and
// time of day are taken at run time, so they are checked by value or by pattern.
TEST(HelperStartUp, VersionInformationIsBuiltOnceFromTheBundle) {
    HelperWorld world;
    const auto& info = world.service->versionInfo();
    EXPECT_EQ(info.at("bid"), Value("com.tessaro.KelvaneHelper"));
    EXPECT_EQ(info.at("version"), Value("2.0.1"));
    EXPECT_EQ(info.at("build"), Value("414"));
    EXPECT_EQ(info.at("hash"), Value("abc1234"));
    EXPECT_EQ(info.at("pid"), Value(static_cast<std::int32_t>(::getpid())));
    EXPECT_EQ(info.at("name"), Value("com.tessaro.KelvaneHelper"));
    // The uuid must be 36 upper-case hex digits and dashes; lower-case hex would fail this match.
    EXPECT_TRUE(std::regex_match(info.at("uuid").stringOr(), std::regex("[0-9A-F-]{36}")));
    // The time of day has a four-digit year, a space between date and time, and milliseconds.
    EXPECT_TRUE(
        std::regex_match(info.at("tod").stringOr(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    // Exactly eight keys, so a key added to versionInfo must be counted here as well.
    EXPECT_EQ(info.size(), 8u);

    FakeCaller caller(77, 501);
    auto reply = ask(*world.service, caller, "daemonInfo");
    ASSERT_TRUE(reply.values);
    // The reply holds versionInfo as a single dictionary value. It matches the copy read earlier,
    // so the information is not rebuilt per request, since a new uuid or time would differ.
    EXPECT_EQ(*reply.values, Array{Value(info)});  // the same run, the same uuid
}

// An empty build hash shows as "-" in the dictionary but as "(null)" in the version line. A
// non-empty hash appears unchanged in both.
TEST(HelperStartUp, MissingBuildHashIsADashInTheInformationAndNullInTheVersionLine) {
    struct Case {
        std::string hash, dictionary, line;
    } cases[] = {
        {"1f2e3d4", "1f2e3d4", "bid: com.tessaro.KelvaneHelper  version: 2.0.1  build: 414  hash: 1f2e3d4"},
        {"", "-", "bid: com.tessaro.KelvaneHelper  version: 2.0.1  build: 414  hash: (null)"},
    };
    for (const auto& c : cases) {
        // Each case builds a fresh world with the default scripted programs and no refused
        // actions, and only the build hash varies.
        HelperWorld world(nlohmann::json{}, {}, c.hash);
        EXPECT_EQ(world.service->versionInfo().at("hash"), Value(c.dictionary));
        // A caller with no user id still gets the version.
        FakeCaller caller(77, std::nullopt);  // open to anyone
        auto reply = ask(*world.service, caller, "version");
        ASSERT_TRUE(reply.values);
        EXPECT_EQ(*reply.values, Array{Value(c.line)});
        // The version request also logs its line, after "DMN daemon version: " and with one
        // trailing space. It must be the only message logged.
        EXPECT_EQ(world.messages(), std::vector<std::string>{"DMN daemon version: " + c.line + " "});
        // Version needs no action, so the authority is never asked.
        EXPECT_TRUE(world.authority.questions().empty());
    }
}

// The listener keeps only the latest connection as its current one, yet requests on the earlier
// connection are still answered.
TEST(HelperConnections, ANewClientReplacesTheConnectionAndBothStayServed) {
    HelperWorld world;
    world.service->startListener();
    // The first client has the process name "Kelvane" and pid 100. The second has no name and pid
    // 200.
    auto first = world.software.ipc.connect("com.tessaro.KelvaneHelper", {"Kelvane", 100}, nullptr);
    auto second = world.software.ipc.connect("com.tessaro.KelvaneHelper", {std::nullopt, 200}, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(world.service->connection()->processIdentifier(), 200);
    for (auto* connection : {first.get(), second.get()}) {
        std::optional<Array> reply;
        // The reply is checked straight after send, so the test relies on the handler running
        // before send returns.
        connection->send("daemonInfo", {}, [&](Array values) { reply = std::move(values); });
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->size(), 1u);
    }
    // A missing process name is logged as "(null)", with the pid in brackets after it.
    EXPECT_EQ(world.messages(), (std::vector<std::string>{"DMN listener new connection Kelvane(100)",
                                                          "DMN listener new connection (null)(200)"}));
}

// When both driver locations exist, the one under /System/Library is chosen. When neither does,
// "file not found" is logged and kextload is never called.
TEST(HelperDriver, LoadsTheFirstDriverThatExistsOrNone) {
    struct Case {
        std::vector<std::string> present;
        std::string logged;
        bool loaded;
    } cases[] = {
        {{}, "file not found", false},
        {{"/Library/Extensions/SATSMARTDriver.kext"}, "/Library/Extensions/SATSMARTDriver.kext", true},
        {{"/Library/Extensions/SATSMARTDriver.kext", "/System/Library/Extensions/SATSMARTDriver.kext"},
         "/System/Library/Extensions/SATSMARTDriver.kext",
         true},
    };
    for (const auto& c : cases) {
        HelperWorld world;
        // A driver counts as present when its Contents/Info.plist exists in the sandbox.
        for (const auto& path : c.present) world.write(path + "/Contents/Info.plist");
        world.service->loadSATDriver();
        // There are two spaces after "load driver", then either the chosen path or "file not
        // found".
        EXPECT_EQ(world.messages(), std::vector<std::string>{"DMN load driver  " + c.logged});
        if (c.loaded)
            EXPECT_EQ(world.calls(), (std::vector<std::vector<std::string>>{{"/sbin/kextload", c.logged}}));
        else
            EXPECT_TRUE(world.calls().empty());
    }
}

// Version and daemonInfo need no action. Reading a drive needs the read action and self tests need
// the self-test action. Installing, loading or removing for the caller's own uid needs the manage
// action. The other-user action is needed for another uid (uid 0 counts as another user for caller
// 1000) or when the caller's uid is unknown.
TEST(HelperAuthorization, EachRequestNeedsItsAction) {
    struct Case {
        std::string selector;
        Array arguments;
        std::optional<std::uint32_t> callerUid;
        std::optional<std::string> action;
    } cases[] = {
        {"version", {}, std::nullopt, std::nullopt},
        {"daemonInfo", {}, 1000, std::nullopt},
        {"readAtaDrive", {Value("sda")}, 1000, names::kReadSmartAction},
        {"readNvmeDrive", {Value("nvme0n1")}, 1000, names::kReadSmartAction},
        {"startSelfTest", {Value("sda"), Value(std::uint8_t{1})}, 1000, names::kSelfTestAction},
        {"abortSelfTest", {Value("sda")}, 1000, names::kSelfTestAction},
        {"loadSATDriver", {}, 1000, names::kManageAction},
        {"installAgent", {Value("/x"), Value(std::int32_t{1000})}, 1000, names::kManageAction},
        {"installAgent", {Value("/x"), Value(std::int32_t{1001})}, 1000, names::kManageOtherUserAction},
        {"loadAgent", {Value(true), Value(std::int32_t{1000})}, 1000, names::kManageAction},
        {"loadAgent", {Value(true), Value(std::int32_t{1000})}, std::nullopt, names::kManageOtherUserAction},
        {"removeAgent_uid", {Value(std::int32_t{0})}, 1000, names::kManageOtherUserAction},
        {"removeApp_uid", {Value(std::uint32_t{1000})}, 1000, names::kManageAction},
        {"removeApp_uid", {Value(std::uint32_t{1002})}, 1000, names::kManageOtherUserAction},
    };
    // An unknown caller uid prints as -1 in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(ops::requiredAction(c.selector, c.arguments, c.callerUid), c.action)
            << c.selector << " " << c.callerUid.value_or(-1);
}

// The authority refuses both manage actions, and every request below needs one of them. So each
// must end in AccessDenied, with no values.
TEST(HelperAuthorization, ARefusedCallerGetsAccessDeniedAndNothingIsDone) {
    // launchctl is scripted to succeed, so any request that slipped through would leave a call or
    // an exit to see.
    HelperWorld world(nlohmann::json{{"/bin/launchctl", {{"exitStatus", 0}}}},
                      {names::kManageAction, names::kManageOtherUserAction});
    // The application, the driver and the agent's plist are in place, so any request that ran
    // would have something to act on.
    world.write("/Applications/Kelvane.app/Contents/Info.plist");
    world.write("/Library/Extensions/SATSMARTDriver.kext/Contents/Info.plist");
    world.write("/Bundle/Kelvane Agent.app/Contents/Resources/com.tessaro.KelvaneAgent.plist");
    FakeCaller caller(300, 501);
    struct Case {
        std::string selector;
        Array arguments;
    } cases[] = {
        {"installAgent", {Value("/Bundle/Kelvane Agent.app"), Value(std::int32_t{501})}},
        {"loadAgent", {Value(true), Value(std::int32_t{502})}},
        {"removeAgent_uid", {Value(std::int32_t{501})}},
        {"removeApp_uid", {Value(std::uint32_t{501})}},
        {"loadSATDriver", {}},
    };
    for (const auto& c : cases) {
        auto answer = ask(*world.service, caller, c.selector, c.arguments);
        ASSERT_TRUE(answer.error) << c.selector;
        EXPECT_EQ(answer.error->name, "org.freedesktop.DBus.Error.AccessDenied");
        EXPECT_FALSE(answer.values);
    }
    // Nothing ran: no program was called, the helper did not exit, the application stayed and the
    // agent was not installed.
    EXPECT_TRUE(world.calls().empty());
    EXPECT_TRUE(world.exits.empty());
    EXPECT_TRUE(world.exists("/Applications/Kelvane.app"));
    EXPECT_FALSE(world.exists("/Library/PrivilegedHelperTools/Kelvane Agent.app"));
    // The first refusal is logged with its selector and the caller's process name and pid.
    EXPECT_EQ(world.messages().front(), "DMN not authorized: installAgent for Kelvane(300)");
}

// Each case has the wrong count or kind of arguments: a missing uid, a number for a path, a string
// for a bool, a uid wider than 32 bits, a negative uid. Each gives InvalidArgs.
TEST(HelperAuthorization, ArgumentsOfTheWrongKindAreRefusedBeforeAnythingRuns) {
    HelperWorld world;
    FakeCaller caller(300, 501);
    struct Case {
        std::string selector;
        Array arguments;
    } cases[] = {
        {"installAgent", {Value("/b")}},
        {"installAgent", {Value(std::int32_t{1}), Value(std::int32_t{501})}},
        {"loadAgent", {Value("yes"), Value(std::int32_t{501})}},
        {"removeAgent_uid", {Value(std::uint64_t{1} << 40)}},
        {"removeApp_uid", {Value(std::int32_t{-1})}},
    };
    for (const auto& c : cases) {
        auto answer = ask(*world.service, caller, c.selector, c.arguments);
        ASSERT_TRUE(answer.error) << c.selector;
        EXPECT_EQ(answer.error->name, "org.freedesktop.DBus.Error.InvalidArgs");
    }
    EXPECT_TRUE(world.calls().empty());
    // The authority was never asked, so the argument check comes before authorisation.
    EXPECT_TRUE(world.authority.questions().empty());
}

}  // namespace
}  // namespace kelvane::daemon
