/*
 * Checks the Linux drive plugins and the NVMe helpers beneath them. LinuxDrivePlugins reads a
 * node's capability flag and device path, and only then calls an injected open function. It
 * reports a lack of privilege once per drive through its notice callback. NvmeAdminSmart turns
 * SMART calls into admin commands whose lengths and dwords are checked against a scripted
 * controller, and controller answers map back to IOReturn codes. The SAT probe sorts USB bridges
 * into those that translate ATA commands, those that refuse them, and those that cannot be opened.
 */
#include "platform/linux/linux_drive_plugins.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"
#include "platform/linux/nvme_admin_smart.h"
#include "scripted_devices.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::ScriptedNvme;
using testing::ScriptedScsi;

class LinuxDrivePluginsTest : public ::testing::Test {
  protected:
    // Three nodes sit under the root: one claiming ATA SMART, one claiming NVMe SMART, and one
    // with only a device path and no capability flag.
    LinuxDrivePluginsTest() : tree([](std::function<void()> f) { f(); }) {
        ata = tree.addNode(tree.root(), {"LinuxBlockStorageDevice",
                                         {},
                                         "0:0:0:0",
                                         Dictionary{{"SMART Capable", Value(true)},
                                                    {kLinuxDevicePathKey, Value("/dev/sda")}}});
        nvme = tree.addNode(tree.root(), {"LinuxNVMeController",
                                          {},
                                          "nvme0",
                                          Dictionary{{"NVMe SMART Capable", Value(true)},
                                                     {kLinuxDevicePathKey, Value("/dev/nvme0")}}});
        plain = tree.addNode(
            tree.root(),
            {"LinuxBlockStorageDevice", {}, "6:0:0:0", Dictionary{{kLinuxDevicePathKey, Value("/dev/sdb")}}});
    }

    // Both open functions record the path they were given and report openStatus. They return a
    // scripted transport only on success and null otherwise.
    LinuxDrivePlugins plugins(IOReturn openStatus) {
        LinuxDrivePluginsOptions options;
        options.openScsi = [this, openStatus](const std::string& path, IOReturn& status) {
            opened.push_back(path);
            status = openStatus;
            return openStatus == kIOReturnSuccess ? std::make_unique<ScriptedScsi>() : nullptr;
        };
        options.openNvme = [this, openStatus](const std::string& path, IOReturn& status) {
            opened.push_back(path);
            status = openStatus;
            return openStatus == kIOReturnSuccess ? std::make_unique<ScriptedNvme>() : nullptr;
        };
        // Notices are collected so the tests can count how often a denial is reported.
        options.notice = [this](const std::string& m) { notices.push_back(m); };
        return LinuxDrivePlugins(tree, std::move(options));
    }

    RegistryTree tree;
    RegistryObject ata, nvme, plain;
    std::vector<std::string> opened, notices;
};

TEST_F(LinuxDrivePluginsTest, OpensTheDeviceTheNodeNames) {
    auto p = plugins(kIOReturnSuccess);
    std::unique_ptr<AtaSmartInterface> a;
    std::unique_ptr<NvmeSmartInterface> n;
    EXPECT_EQ(p.openAtaSmart(ata, a), kIOReturnSuccess);
    EXPECT_TRUE(a);
    EXPECT_EQ(p.openNvmeSmart(nvme, n), kIOReturnSuccess);
    EXPECT_TRUE(n);
    // Each open call received exactly the device path stored on its node, in call order.
    EXPECT_EQ(opened, (std::vector<std::string>{"/dev/sda", "/dev/nvme0"}));
}

TEST_F(LinuxDrivePluginsTest, NodesWithoutTheCapabilityAreNotOpened) {
    auto p = plugins(kIOReturnSuccess);
    std::unique_ptr<AtaSmartInterface> a;
    std::unique_ptr<NvmeSmartInterface> n;
    // The capability flag is checked before any open: the plain node and the ATA node asked for
    // NVMe both give kIOReturnUnsupported, and opened stays empty.
    EXPECT_EQ(p.openAtaSmart(plain, a), kIOReturnUnsupported);
    EXPECT_EQ(p.openNvmeSmart(ata, n), kIOReturnUnsupported);
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinuxDrivePluginsTest, MissingRightsAreToldOncePerDrive) {
    auto p = plugins(kIOReturnNotPrivileged);
    std::unique_ptr<AtaSmartInterface> a;
    std::unique_ptr<NvmeSmartInterface> n;
    // Three rounds make six denied opens, yet only one notice per drive is expected.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.openAtaSmart(ata, a), kIOReturnNotPrivileged);
        EXPECT_EQ(p.openNvmeSmart(nvme, n), kIOReturnNotPrivileged);
    }
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0],
              "SMART access to /dev/sda needs the privileged helper: this process may not send ATA commands");
    // The denial is remembered per path, so it can be queried after the notices.
    EXPECT_TRUE(p.privilegeDenied("/dev/nvme0"));
}

TEST(NvmeAdminSmart, ReadsTheHealthLogAndPagesByDwordCount) {
    auto admin = std::make_unique<ScriptedNvme>();
    auto* scripted = admin.get();
    NvmeAdminSmart nvme(std::move(admin));
    // Sector is the 512-byte buffer that the health log request below is checked against.
    Sector health{};
    NvmeIdentifyBuffer identify{};
    // 64 bytes times 3 is 192 bytes of room for three error-log entries.
    std::vector<std::uint8_t> errors(64 * 3);
    EXPECT_EQ(nvme.SMARTReadData(health), kIOReturnSuccess);
    EXPECT_EQ(nvme.GetIdentifyData(identify, 0), kIOReturnSuccess);
    // The count is in dwords: 16 × 3 = 48 dwords, which is the 192-byte transfer checked below.
    EXPECT_EQ(nvme.GetLogPage(errors.data(), 0x01, 16 * 3), kIOReturnSuccess);
    ASSERT_EQ(scripted->calls.size(), 3u);
    // The health read goes out as log page 0x02 with 512 bytes, and identify uses a 4096-byte
    // transfer.
    EXPECT_EQ(scripted->calls[0].id, 0x02u);
    EXPECT_EQ(scripted->calls[0].length, 512u);
    EXPECT_TRUE(scripted->calls[1].identify);
    EXPECT_EQ(scripted->calls[1].length, 4096u);
    EXPECT_EQ(scripted->calls[2].length, 192u);
    // The scripted controller's first byte arrives in the caller's sector.
    EXPECT_EQ(health[0], 0xA5);

    // A zero count, a null buffer and a log id above 0xFF are refused before anything is sent.
    EXPECT_EQ(nvme.GetLogPage(errors.data(), 0x01, 0), kIOReturnBadArgument);
    EXPECT_EQ(nvme.GetLogPage(nullptr, 0x01, 1), kIOReturnBadArgument);
    EXPECT_EQ(nvme.GetLogPage(errors.data(), 0x100, 1), kIOReturnBadArgument);
}

TEST(NvmeAdminSmart, ControllerAnswersMapToStatusCodes) {
    struct Case {
        int result;
        IOReturn status;
    };
    // Negative results are errno values, mapped here to privilege and timeout codes. Positive
    // results are controller status values, and the ones listed map to unsupported or to a device
    // error.
    for (auto c : {Case{0, kIOReturnSuccess}, Case{-EACCES, kIOReturnNotPrivileged},
                   Case{-ETIMEDOUT, kIOReturnTimeout}, Case{0x0109, kIOReturnUnsupported},
                   Case{0x0002, kIOReturnUnsupported}, Case{0x0281, kIOReturnDeviceError}}) {
        EXPECT_EQ(nvmeCommandStatus(c.result), c.status) << c.result;
    }
}

// The dwords as the controller reads them: a wrong length field reads past the buffer, a
// missing retain bit acknowledges events other tools still wait for.
TEST(NvmeAdminCommands, EncodeTheFieldsTheControllerReads) {
    // 256 KiB plus one dword, so that the last case needs more than the lower 16 bits of the dword
    // count.
    std::vector<std::uint8_t> buffer(256 * 1024 + 4);
    std::span<std::uint8_t> all(buffer);
    struct Case {
        const char* what;
        NvmeAdminCommand command;
        std::uint8_t opcode;
        std::uint32_t nsid, cdw10, cdw11;
    };
    const std::chrono::milliseconds timeout{10000};
    // For get log page, cdw10 holds the zero-based dword count in bits 16–31, the retain bit
    // 0x8000 and the log id in the low byte. For example, 512 bytes is 128 dwords, stored as 127 =
    // 0x7F, which gives 0x007F8002. 256 KiB is 65,536 dwords, stored as 0xFFFF. 256 KiB + 4 bytes
    // is 65,537 dwords, stored as 0x10000, so its lower half is 0 and the 1 goes into cdw11.
    // Self-test commands carry their code in cdw10.
    std::vector<Case> cases{
        {"identify controller", nvmeIdentifyCommand(0, all.first(4096), timeout), 0x06, 0, 0x01, 0},
        {"identify namespace 1", nvmeIdentifyCommand(1, all.first(4096), timeout), 0x06, 1, 0x00, 0},
        {"health log, 512 bytes", nvmeGetLogPageCommand(0x02, all.first(512), timeout), 0x02, 0xFFFFFFFF,
         0x007F8002, 0},
        {"one dword", nvmeGetLogPageCommand(0x01, all.first(4), timeout), 0x02, 0xFFFFFFFF, 0x00008001, 0},
        {"256 KiB: the count's upper half", nvmeGetLogPageCommand(0xC0, all.first(256 * 1024), timeout), 0x02,
         0xFFFFFFFF, 0xFFFF80C0, 0x0000},
        {"past 256 KiB", nvmeGetLogPageCommand(0x03, all, timeout), 0x02, 0xFFFFFFFF, 0x00008003, 0x0001},
        {"short self-test", *nvmeDeviceSelfTestCommand(0x1, timeout), 0x14, 0xFFFFFFFF, 0x1, 0},
        {"extended self-test", *nvmeDeviceSelfTestCommand(0x2, timeout), 0x14, 0xFFFFFFFF, 0x2, 0},
        {"self-test abort", *nvmeDeviceSelfTestCommand(0xF, timeout), 0x14, 0xFFFFFFFF, 0xF, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.opcode, c.opcode) << c.what;
        EXPECT_EQ(c.command.nsid, c.nsid) << c.what;
        EXPECT_EQ(c.command.cdw10, c.cdw10) << c.what;
        EXPECT_EQ(c.command.cdw11, c.cdw11) << c.what;
        // Every command carries the 10-second timeout in milliseconds.
        EXPECT_EQ(c.command.timeoutMs, 10000u) << c.what;
    }
    // Vendor-specific and reserved self-test codes are never sent.
    const std::uint8_t refused[] = {0x0, 0x3, 0xE, 0x11};
    // An empty optional means the command is never built at all.
    for (auto code : refused)
        EXPECT_FALSE(nvmeDeviceSelfTestCommand(code, timeout).has_value()) << static_cast<int>(code);
}

TEST(SatProbe, TellsTranslatingRefusingAndUnknownBridgesApart) {
    // Identify data that a translating bridge returns, and from which the model is later decoded.
    auto identify = testing::identifySector("DRIVE BEHIND BRIDGE", "S", "F", 7200);
    struct Case {
        const char* what;
        IOReturn open;
        std::function<void(ScriptedScsi&)> script;
        SatProbeResult::Support expected;
    };
    // A bridge counts as Supported only when it answers with identify data. A check condition, or
    // a host-level failure with no data, counts as Refused. A device that cannot be opened leaves
    // support Unknown.
    std::vector<Case> cases{
        {"translates", kIOReturnSuccess,
         [&](ScriptedScsi& s) {
             s.answers.push_back({{}, identify});
         },
         SatProbeResult::Support::Supported},
        {"refuses", kIOReturnSuccess,
         [](ScriptedScsi& s) {
             s.answers.push_back({testing::checkCondition(testing::fixedSense(5, 0x20, 0)), {}});
         },
         SatProbeResult::Support::Refused},
        {"times out", kIOReturnSuccess,
         [](ScriptedScsi& s) {
             ScsiOutcome o;
             // Only the host status is set; no sense data comes with it.
             o.hostStatus = 0x03;
             s.answers.push_back({o, {}});
         },
         SatProbeResult::Support::Refused},
        {"no rights to open", kIOReturnNotPrivileged, [](ScriptedScsi&) {}, SatProbeResult::Support::Unknown},
    };
    for (const auto& c : cases) {
        // The open function reports the case's status and, on success, gives a transport scripted
        // for that case.
        auto probe =
            makeSatProbe([&](const std::string&, IOReturn& status) -> std::unique_ptr<ScsiTransport> {
                status = c.open;
                if (c.open != kIOReturnSuccess) return nullptr;
                auto scsi = std::make_unique<ScriptedScsi>();
                c.script(*scsi);
                return scsi;
            });
        // The path is not used by the scripted open function; it only has to be passed along.
        auto result = probe("/dev/sdb");
        EXPECT_EQ(result.support, c.expected) << c.what;
        if (c.expected == SatProbeResult::Support::Supported) {
            // Only a Supported result is expected to carry identify data, so it is dereferenced
            // only here.
            EXPECT_EQ(decodeAtaIdentity(*result.identify).model, "DRIVE BEHIND BRIDGE");
        }
    }
}

}  // namespace
}  // namespace kelvane::platform::linux_
