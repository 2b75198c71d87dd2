// ATA SMART through SG_IO and NVMe through the kernel's admin pass-through against the kernel's
// real drivers (libata's SCSI/ATA translation, the USB mass-storage driver, the NVMe driver).
// The sectors and buffers read are left in $OUT for the host: sata/ and nvme/ are recorded drive
// folders.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "guest_environment.h"
#include "platform/linux/ata_identify.h"
#include "platform/linux/linux_drive_plugins.h"
#include "platform/linux/nvme_admin_smart.h"
#include "platform/linux/sgio_ata_smart.h"
#include "protocol/ata_command.h"

namespace kelvane::platform::linux_::guest {
namespace {

// Opening failure is only recorded here, not fatal, because this helper returns a pointer; every
// caller then ends its own test with ASSERT_TRUE on the null it gets back.
std::unique_ptr<SgioAtaSmart> openAta(const std::string& disk) {
    IOReturn status = kIOReturnSuccess;
    auto transport = openSgIoTransport("/dev/" + disk, status);
    EXPECT_EQ(status, kIOReturnSuccess) << ioReturnText(status);
    return transport ? std::make_unique<SgioAtaSmart>(std::move(transport)) : nullptr;
}

// Reads the attribute table of a SMART data or thresholds sector: 30 entries of 12 bytes starting
// at byte 2, whose first byte is the attribute ID. Slots with ID 0 are unused and skipped, so the
// set holds only the drive's real attributes.
std::set<int> attributeIds(const Sector& data) {
    std::set<int> ids;
    for (int i = 0; i < 30; ++i) {
        int id = data[2 + 12 * i];
        if (id != 0) ids.insert(id);
    }
    return ids;
}

// The identity and attribute IDs checked below are what the guest's emulated SATA disk reports;
// each answer is also recorded for the host.
TEST(GuestAta, SataDriveAnswersEveryReadingCommand) {
    auto ata = openAta(sataDisk());
    ASSERT_TRUE(ata);
    ASSERT_EQ(ata->SMARTEnableDisableOperations(true), kIOReturnSuccess);

    Sector identify{};
    std::uint32_t size = 0;
    // The size out-parameter starts at 0 so the check below proves the call itself reported a full
    // 512-byte sector.
    ASSERT_EQ(ata->GetATAIdentifyData(identify.data(), identify.size(), &size), kIOReturnSuccess);
    EXPECT_EQ(size, 512u);
    auto identity = decodeAtaIdentity(identify);
    EXPECT_EQ(identity.model, "KELVANE SATA HDD");
    EXPECT_EQ(identity.serial, "KVSATA0001");
    EXPECT_EQ(identity.rotationRate, 7200u);
    record("sata", "identify.bin", identify.data(), identify.size());

    Sector data{};
    ASSERT_EQ(ata->SMARTReadData(data), kIOReturnSuccess);
    EXPECT_EQ(ata->SMARTValidateReadData(data), kIOReturnSuccess);
    // Data and thresholds must name the same attributes, so both sectors are compared against one
    // set.
    EXPECT_EQ(attributeIds(data), (std::set<int>{1, 3, 4, 5, 9, 12, 190}));
    record("sata", "smart-data.bin", data.data(), data.size());

    Sector thresholds{};
    ASSERT_EQ(ata->SMARTReadDataThresholds(thresholds), kIOReturnSuccess);
    EXPECT_EQ(attributeIds(thresholds), (std::set<int>{1, 3, 4, 5, 9, 12, 190}));
    record("sata", "smart-thresholds.bin", thresholds.data(), thresholds.size());

    // Preset to a value the call must overwrite, so a success that writes nothing fails the check
    // on 0.
    std::uint8_t exceeded = 0xFF;
    ASSERT_EQ(ata->SMARTReturnStatus(exceeded), kIOReturnSuccess);
    EXPECT_EQ(exceeded, 0);
    auto text = std::to_string(exceeded) + "\n";
    record("sata", "return-status", text.data(), text.size());

    // Both logs must pass the same checksum validation as SMART data before they are recorded.
    for (std::uint32_t address : {0x01u, 0x06u}) {
        Sector log{};
        ASSERT_EQ(ata->SMARTReadLogAtAddress(address, log.data(), 512), kIOReturnSuccess) << address;
        EXPECT_EQ(ata->SMARTValidateReadData(log), kIOReturnSuccess) << address;
        char name[16];
        // Gives two hex digits, e.g. address 0x06 becomes "log-06.bin".
        std::snprintf(name, sizeof name, "log-%02x.bin", address);
        record("sata", name, log.data(), log.size());
    }
    // The emulated drive aborts the log directory: the drive's refusal, not the transport's.
    Sector directory{};
    // A device error here, unlike an unsupported status, shows the command reached the drive.
    EXPECT_EQ(ata->SMARTReadLogAtAddress(0x00, directory.data(), 512), kIOReturnDeviceError);

    EXPECT_EQ(ata->SMARTEnableDisableOperations(false), kIOReturnSuccess);
    // SMART was on before this connection: it still is.
    ASSERT_EQ(ata->SMARTReadData(data), kIOReturnSuccess);
}

TEST(GuestAta, CheckPowerModeIsAnsweredByTheEmulatedDisk) {
    auto ata = openAta(sataDisk());
    ASSERT_TRUE(ata);
    // Preset to a value outside the expected answer, so an unchanged byte would not pass as
    // Active.
    std::uint8_t mode = 0x12;
    ASSERT_EQ(ata->CheckPowerMode(mode), kIOReturnSuccess);
    // The emulated disk never spins down: active or idle.
    EXPECT_EQ(protocol::ata::powerStateOf(mode), protocol::ata::PowerState::Active) << int(mode);
}

TEST(GuestAta, ShortSelfTestStartsAndIsLogged) {
    auto ata = openAta(sataDisk());
    ASSERT_TRUE(ata);
    // Passing false selects the short test; the log read right after must already hold its entry.
    ASSERT_EQ(ata->SMARTExecuteOffLineImmediate(false), kIOReturnSuccess);
    Sector log{};
    ASSERT_EQ(ata->SMARTReadLogAtAddress(0x06, log.data(), 512), kIOReturnSuccess);
    EXPECT_EQ(log[2], 0x01) << "first self-test log entry: short off-line test";
    // The emulated disk knows no conveyance test and no abort: it aborts the command, which is
    // the drive's answer, not a transport failure.
    EXPECT_EQ(ata->SMARTExecuteSelfTest(AtaSelfTest::Conveyance), kIOReturnDeviceError);
    EXPECT_EQ(ata->SMARTExecuteSelfTest(AtaSelfTest::Abort), kIOReturnDeviceError);
}

// Opening the USB disk works; every command is then answered Unsupported rather than failing the
// transport, and the SAT probe classifies the bridge as Refused.
TEST(GuestAta, UsbBridgeRefusesPassThroughCleanly) {
    auto ata = openAta(usbDisk());
    ASSERT_TRUE(ata);
    Sector sector{};
    std::uint32_t size = 0;
    EXPECT_EQ(ata->GetATAIdentifyData(sector.data(), sector.size(), &size), kIOReturnUnsupported);
    EXPECT_EQ(ata->SMARTReadData(sector), kIOReturnUnsupported);
    std::uint8_t exceeded = 0;
    EXPECT_EQ(ata->SMARTReturnStatus(exceeded), kIOReturnUnsupported);
    EXPECT_EQ(makeSatProbe()("/dev/" + usbDisk()).support, SatProbeResult::Support::Refused);
}

TEST(GuestAta, NvmeNamespaceIsNoScsiDevice) {
    IOReturn status = kIOReturnSuccess;
    // The SG_IO transport opens the NVMe namespace; only the ATA command is refused, with
    // Unsupported.
    auto transport = openSgIoTransport("/dev/" + nvmeDisk(), status);
    ASSERT_TRUE(transport);
    SgioAtaSmart ata(std::move(transport));
    Sector sector{};
    EXPECT_EQ(ata.SMARTReadData(sector), kIOReturnUnsupported);
}

TEST(GuestNvme, IdentifyHealthAndLogsFromTheController) {
    IOReturn status = kIOReturnSuccess;
    auto admin = openNvmeAdmin(nvmeController(), status);
    ASSERT_TRUE(admin) << ioReturnText(status);
    NvmeAdminSmart nvme(std::move(admin));

    NvmeIdentifyBuffer identify{};
    ASSERT_EQ(nvme.GetIdentifyData(identify, 0), kIOReturnSuccess);
    // Compares prefixes of the identify controller's serial field at byte 4 and model field at
    // byte 24, so the fields' trailing padding does not matter.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data()) + 24, 14), "QEMU NVMe Ctrl");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data()) + 4, 10), "KVNVME0001");
    record("nvme", "identify.bin", identify.data(), identify.size());

    Sector health{};
    ASSERT_EQ(nvme.SMARTReadData(health), kIOReturnSuccess);
    // The expected critical warning depends on which boot this is, as set in the environment by
    // the guest's init.
    EXPECT_EQ(health[0], criticalBoot() ? 0x04 : 0x00) << "critical warning";
    // The composite temperature is a little-endian 16-bit value at bytes 1 and 2.
    EXPECT_EQ(health[1] | (health[2] << 8), 323) << "composite temperature in kelvin";
    EXPECT_EQ(health[5], 0) << "percentage used";
    record("nvme", "health.bin", health.data(), health.size());

    Sector slots{};
    // The length appears to count 4-byte units: 128 units fill this 512-byte sector, and 16 units
    // match each 64-byte error entry below.
    ASSERT_EQ(nvme.GetLogPage(slots.data(), 0x03, 128), kIOReturnSuccess);
    record("nvme", "log-03.bin", slots.data(), slots.size());

    // ELPE is read from identify byte 262; e.g. a value of 3 gives 4 entries, a 256-byte buffer
    // and a length of 64.
    std::uint8_t entries = identify[262] + 1u;  // ELPE is zero-based
    std::vector<std::uint8_t> errors(64u * entries);
    ASSERT_EQ(nvme.GetLogPage(errors.data(), 0x01, 16u * entries), kIOReturnSuccess);
    record("nvme", "log-01.bin", errors.data(), errors.size());

    std::vector<std::uint8_t> page(512);
    // A page the controller lacks is reported as Unsupported, not as a device error.
    EXPECT_EQ(nvme.GetLogPage(page.data(), 0xEE, 128), kIOReturnUnsupported) << "a log the controller lacks";
    // The emulated controller offers no Device Self-test (OACS bit 4): it refuses the opcode.
    EXPECT_EQ(nvme.DeviceSelfTest(NvmeSelfTest::Short), kIOReturnUnsupported);
}

// An ordinary user: without read access the device does not open; with it (the "disk" group),
// the kernel still refuses ATA PASS-THROUGH and NVMe admin commands without the capabilities.
TEST(GuestPrivileges, OrdinaryUsersGetNotPrivileged) {
    // Forking and dropping to another user in the children needs root.
    ASSERT_EQ(::geteuid(), 0u) << "the guest runs its tests as root";
    auto sata = "/dev/" + sataDisk();
    // Runs body in a forked child under uid and gid 65534 and returns its exit status; -1 means it
    // did not exit normally, e.g. killed by a signal. Each body returns a distinct code (2, 3, 4)
    // for the step that went wrong, so only 0 passes.
    auto childStatus = [](auto body) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The group is dropped first, because after setuid the process could no longer change
            // it; 90 marks a failed drop.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
            ::_exit(body());
        }
        // Without waiting, the status would not be filled and the child would stay a zombie.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Nonzero exit codes from the bodies let a failed check name its step without gtest output
        // from the child.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Maps the expected refusal to exit status 0 and anything else to 1.
    auto expectNotPrivileged = [](IOReturn status) { return status == kIOReturnNotPrivileged ? 0 : 1; };

    ::chmod(sata.c_str(), 0600);
    // With mode 0600 the open itself must fail with NotPrivileged; a transport that opens returns
    // 2.
    EXPECT_EQ(childStatus([&] {
                  IOReturn status = kIOReturnSuccess;
                  auto transport = openSgIoTransport(sata, status);
                  return transport ? 2 : expectNotPrivileged(status);
              }),
              0);

    ::chmod(sata.c_str(), 0644);
    // With mode 0644 the open must succeed (3 if not), and the SMART command must be refused for
    // lack of capabilities.
    EXPECT_EQ(childStatus([&] {
                  IOReturn status = kIOReturnSuccess;
                  auto transport = openSgIoTransport(sata, status);
                  if (!transport) return 3;
                  SgioAtaSmart ata(std::move(transport));
                  Sector sector{};
                  return expectNotPrivileged(ata.SMARTReadData(sector));
              }),
              0);
    ::chmod(sata.c_str(), 0600);

    // The controller value is used as a device path, so it can be given read access just like the
    // SATA node.
    auto controller = nvmeController();
    ::chmod(controller.c_str(), 0644);
    // The NVMe admin channel must open (4 if not), and the health read must come back
    // NotPrivileged.
    EXPECT_EQ(childStatus([&] {
                  IOReturn status = kIOReturnSuccess;
                  auto admin = openNvmeAdmin(controller, status);
                  if (!admin) return 4;
                  NvmeAdminSmart nvme(std::move(admin));
                  Sector health{};
                  return expectNotPrivileged(nvme.SMARTReadData(health));
              }),
              0);
    ::chmod(controller.c_str(), 0600);
}

}  // namespace
}  // namespace kelvane::platform::linux_::guest
