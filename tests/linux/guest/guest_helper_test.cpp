// The helper as the product runs it, on the guest's real kernel: udev's daemon keeping its
// database (which an ordinary user's programs read where they may not open the disks), a system
// bus daemon with the helper's own bus policy (everything else refused by default, as on a
// distribution's system bus), a recording stand-in for the polkit authority that says yes,
// `kelvane-helper --platform linux` as root, and the agent run as an ordinary user. The root
// probe's record of every disk, the agent's drive table and its event log go to
// $OUT/helper-check/; the host compares the records field by field.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "guest_environment.h"
#include "platform/dbus/bus_connection.h"
#include "platform/io_return.h"
#include "recording_authority.h"

namespace kelvane::platform::linux_::guest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dbus::BusAddress;
using dbus::BusConnection;
using kelvane::testing::ChildProcess;

constexpr const char* kSocket = "/run/dbus/system_bus_socket";
constexpr const char* kBusAddress = "unix:path=/run/dbus/system_bus_socket";
constexpr const char* kReadSmart = "com.tessaro.kelvane.read-smart";
constexpr const char* kSelfTest = "com.tessaro.kelvane.self-test";
constexpr uid_t kUser = 1000;  // the ordinary user of the guest's /etc/passwd
const fs::path kHome = "/home/kvuser";
const BusAddress kHelperObject{"com.tessaro.KelvaneHelper", "/com/tessaro/KelvaneHelper",
                               "com.tessaro.KelvaneHelper1"};

// Deny by default, like a distribution's system bus: the bus itself and the polkit authority may
// be called; the helper only as its own policy file (installed in system.d) allows.
void writeBusConfig(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Peer"/>
    <allow send_destination="org.freedesktop.PolicyKit1"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.PolicyKit1"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
)";
}

fs::path outFolder() {
    const auto folder = fs::path(env("OUT", "/tmp/out")) / "helper-check";
    fs::create_directories(folder);
    return folder;
}

void copyToOut(const fs::path& file, const std::string& name) {
    std::error_code ec;
    fs::copy_file(file, outFolder() / name, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "cannot copy " << file << ": " << ec.message();
}

// udev's daemon, with every block device announced again and handled.
std::unique_ptr<ChildProcess> startUdev() {
    auto udev = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/lib/systemd/systemd-udevd", "--resolve-names=never"});
    for (int i = 0; i < 400 && !fs::exists("/run/udev/control"); ++i) std::this_thread::sleep_for(25ms);
    auto trigger = kelvane::testing::runToEnd(
        {"/bin/udevadm", "trigger", "--action=add", "--subsystem-match=block"}, {}, 60s);
    EXPECT_EQ(trigger.exitStatus, 0) << trigger.standardError;
    auto settle = kelvane::testing::runToEnd({"/bin/udevadm", "settle", "--timeout=60"}, {}, 90s);
    EXPECT_EQ(settle.exitStatus, 0) << settle.standardError << udev->standardError();
    return udev;
}

// What root's probe makes of a disk, as the host will compare it.
void recordAsRoot(const std::string& disk) {
    auto probe =
        kelvane::testing::runToEnd({"/bin/kelvane-probe", "record", disk, "--platform", "linux"}, {}, 60s);
    EXPECT_EQ(probe.exitStatus, 0) << disk << ": " << probe.standardError;
    std::ofstream(outFolder() / ("root-record-" + disk + ".json")) << probe.standardOutput;
}

// The environment of a login of the ordinary user: no session bus, the system bus at its
// default address.
std::vector<std::string> userEnvironment() {
    return {"PATH=/bin:/usr/bin", "HOME=" + kHome.string(), "USER=kvuser", "LOGNAME=kvuser"};
}

// The argument vector run as the guest's ordinary user, without any group of root's.
std::vector<std::string> asUser(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"});
    return argv;
}

// udev, the system bus, the authority saying yes to reading SMART, and the root helper serving.
class GuestHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        udev = startUdev();
        writeBusConfig("/run/kelvane-guest-bus/system.conf");
        fs::create_directories(fs::path(kSocket).parent_path());
        bus = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                                     "--config-file=/run/kelvane-guest-bus/system.conf"});
        for (int i = 0; i < 400 && !fs::exists(kSocket); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(fs::exists(kSocket)) << bus->standardError();
        authority = std::make_unique<kelvane::testing::RecordingAuthority>(kBusAddress,
                                                                           std::set<std::string>{kReadSmart});
        helper = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/kelvane-helper", "--platform", "linux"},
            std::vector<std::string>{"PATH=/bin:/usr/bin"});
        client = BusConnection::atAddress(kBusAddress);
        bool serving = false;
        for (int i = 0; i < 600 && !serving; ++i) {
            serving = client->callAndWait(kHelperObject, "Version", {}, 5s).ok();
            if (!serving) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(serving) << helper->standardError();
        fs::create_directories(kHome);
        ASSERT_EQ(::chown(kHome.c_str(), kUser, kUser), 0);
    }

    std::unique_ptr<ChildProcess> udev, bus;
    std::unique_ptr<kelvane::testing::RecordingAuthority> authority;
    std::unique_ptr<ChildProcess> helper;
    std::unique_ptr<BusConnection> client;
};

TEST_F(GuestHelper, AnOrdinaryUsersAgentReadsSmartThroughTheRootHelper) {
    for (const auto& disk : {sataDisk(), nvmeDisk(), usbDisk()}) recordAsRoot(disk);
    const auto table = kHome / "table.json";
    auto agent = kelvane::testing::runToEnd(asUser({"/bin/kelvane-agent", "--platform", "linux", "--desktop",
                                                    "sim", "--run-for", "5", "--dump-table", table.string()}),
                                            userEnvironment(), 120s);
    EXPECT_EQ(agent.exitStatus, 0) << agent.standardError;
    std::cout << agent.standardError;
    copyToOut(table, "user-table.json");
    copyToOut(kHome / ".local/state/kelvane/logs/kelvane.log", "user-agent.log");

    // The agent could not open the disks itself: every SMART read went through the helper, which
    // asked the authority about the ordinary user's connection, never about its own.
    const auto questions = authority->questions();
    EXPECT_FALSE(questions.empty());
    for (const auto& question : questions) {
        EXPECT_EQ(question.action, kReadSmart);
        EXPECT_EQ(question.subjectKind, "system-bus-name");
        EXPECT_NE(question.subjectName, client->uniqueName());
    }
    EXPECT_FALSE(helper->waitFor(0ms)) << "the helper ended: " << helper->standardError();
}

// Self-tests through the helper on QEMU's emulated disks: the SATA disk runs a short test (and
// logs it at once: its tests end as they start) and refuses what it does not know, the NVMe
// controller offers no Device Self-test at all. Every answer is the drive's own status, at once.
TEST_F(GuestHelper, SelfTestsThroughTheHelperGetTheDrivesOwnAnswer) {
    authority->allow({kReadSmart, kSelfTest});
    struct Case {
        std::string disk;
        const char* method;
        std::uint8_t test;
        IOReturn status;
    } cases[] = {
        {sataDisk(), "StartSelfTest", 1, kIOReturnSuccess},
        {sataDisk(), "StartSelfTest", 3, kIOReturnDeviceError},  // no conveyance test
        {sataDisk(), "AbortSelfTest", 0, kIOReturnDeviceError},  // nor an abort
        {nvmeDisk(), "StartSelfTest", 1, kIOReturnUnsupported},
        {nvmeDisk(), "AbortSelfTest", 0, kIOReturnUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk + " " + c.method + " " + std::to_string(c.test));
        Array arguments{Value(c.disk)};
        if (std::string(c.method) == "StartSelfTest") arguments.push_back(Value(c.test));
        auto reply = client->callAndWait(kHelperObject, c.method, arguments, 30s);
        ASSERT_TRUE(reply.ok()) << reply.errorName << " " << reply.errorMessage;
        EXPECT_EQ(reply.values, Array{Value(c.status)});
    }
    EXPECT_FALSE(helper->waitFor(0ms)) << "the helper ended: " << helper->standardError();
}

// The raw answers a diagnostic report keeps: root asks the drive itself, the ordinary user gets
// the same bytes through the helper; a disk nobody can ask is one line and exit status 1.
TEST_F(GuestHelper, TheProbesRawAnswersAreRootsForAnOrdinaryUserToo) {
    const auto answers = [](const std::string& disk, bool byUser) {
        const std::vector<std::string> argv{"/bin/kelvane-probe", "answers", disk};
        return byUser ? kelvane::testing::runToEnd(asUser(argv), userEnvironment(), 60s)
                      : kelvane::testing::runToEnd(argv, {}, 60s);
    };
    for (const auto& disk : {sataDisk(), nvmeDisk()}) {
        SCOPED_TRACE(disk);
        const auto root = answers(disk, false), user = answers(disk, true);
        ASSERT_EQ(root.exitStatus, 0) << root.standardError;
        ASSERT_EQ(user.exitStatus, 0) << user.standardError;
        const auto rootJson = nlohmann::json::parse(root.standardOutput);
        const auto userJson = nlohmann::json::parse(user.standardOutput);
        EXPECT_EQ(rootJson["readBy"], "this process");
        EXPECT_EQ(userJson["readBy"], "the privileged helper");
        EXPECT_EQ(userJson["answers"]["status"], rootJson["answers"]["status"]);
        EXPECT_EQ(userJson["answers"]["identify.bin"], rootJson["answers"]["identify.bin"]);
        // An ATA disk's SMART data stands still; the NVMe log counts the reads themselves.
        if (rootJson["interface"] == "ATA") {
            EXPECT_EQ(userJson["answers"]["smart-data.bin"], rootJson["answers"]["smart-data.bin"]);
        }
        std::ofstream(outFolder() / ("answers-" + disk + ".json")) << user.standardOutput;
    }
    const auto usb = answers(usbDisk(), true);
    EXPECT_EQ(usb.exitStatus, 1);
    EXPECT_NE(usb.standardError.find("could not open it"), std::string::npos) << usb.standardError;
}

}  // namespace
}  // namespace kelvane::platform::linux_::guest
