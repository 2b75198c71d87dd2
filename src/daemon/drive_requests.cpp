// Requests about one drive, named by its kernel name: only a whole disk the computer has now is
// ever touched; a path, a partition or a name it does not know is refused. The answers are the
// drive's raw answers, as a recorded drive folder holds them (the file names as keys, a
// "status" dictionary with each operation's status): the helper never decodes drive data, the
// agent that asked does.

#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "driveaccess/raw/drive_answers.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"
#include "platform/drive_plugins.h"
#include "platform/registry.h"

namespace kelvane::daemon {

bool ops::isWholeDisk(const std::string& name) const {
    return driveaccess::isWholeDisk(*world_.platform.registry, name);
}

void ops::serveDriveRequest(const std::string& selector, const Array& arguments, const ReplyHandler& reply) {
    const auto name = arguments.empty() ? std::string() : arguments.front().stringOr();
    if (!isWholeDisk(name)) {
        reply.fail({names::kInvalidArgs, "'" + name + "' is not a whole disk of this computer"});
        return;
    }
    if (selector == "readAtaDrive") return reply({Value(readAtaDrive(name))});
    if (selector == "readNvmeDrive") return reply({Value(readNvmeDrive(name))});
    if (selector == "startSelfTest") return reply({Value(startSelfTest(name, arguments.at(1).toUInt64()))});
    reply({Value(abortSelfTest(name))});
}

Dictionary ops::readAtaDrive(const std::string& name) {
    return driveaccess::readAtaAnswers(*world_.platform.registry, *world_.platform.drivePlugins, name);
}

Dictionary ops::readNvmeDrive(const std::string& name) {
    return driveaccess::readNvmeAnswers(*world_.platform.registry, *world_.platform.drivePlugins, name);
}

namespace {

// The test codes of StartSelfTest: 1 short, 2 extended, 3 conveyance (ATA drives only).
constexpr std::uint64_t kShortTest = 1, kExtendedTest = 2, kConveyanceTest = 3;

std::string testName(std::uint64_t test) {
    switch (test) {
        case kShortTest:
            return "short";
        case kExtendedTest:
            return "extended";
        case kConveyanceTest:
            return "conveyance";
        default:
            return "abort";
    }
}

platform::AtaSelfTest ataSelfTest(std::uint64_t test) {
    switch (test) {
        case kShortTest:
            return platform::AtaSelfTest::Short;
        case kExtendedTest:
            return platform::AtaSelfTest::Extended;
        case kConveyanceTest:
            return platform::AtaSelfTest::Conveyance;
        default:
            return platform::AtaSelfTest::Abort;
    }
}

platform::NvmeSelfTest nvmeSelfTest(std::uint64_t test) {
    if (test == kShortTest) return platform::NvmeSelfTest::Short;
    return test == kExtendedTest ? platform::NvmeSelfTest::Extended : platform::NvmeSelfTest::Abort;
}

}  // namespace

// A self-test is the drive's own: the helper only tells the drive to start or to stop one, by
// the command of its kind (ATA SMART EXECUTE OFF-LINE IMMEDIATE, NVMe Device Self-test), and
// the drive answers. Whether a drive offers a test is the drive's to say too: one that does not
// refuses the command, and that status is the answer. An abort really stops the drive's test
// (unlike a reader that merely stops following one); the drive then logs it as aborted.
std::uint32_t ops::tellDrive(const std::string& name, std::uint64_t test) {
    auto& registry = *world_.platform.registry;
    auto& plugins = *world_.platform.drivePlugins;
    platform::IOReturn status = platform::kIOReturnNoDevice;
    if (const auto nvme = driveaccess::smartNodeOf(registry, name, driveaccess::kNvmeCapability);
        nvme != platform::kNoObject) {
        std::unique_ptr<platform::NvmeSmartInterface> connection;
        status = plugins.openNvmeSmart(nvme, connection);
        if (status == platform::kIOReturnSuccess && connection)
            status = test == kConveyanceTest ? platform::kIOReturnUnsupported
                                             : connection->DeviceSelfTest(nvmeSelfTest(test));
        connection.reset();
        registry.release(nvme);
    } else if (const auto ata = driveaccess::smartNodeOf(registry, name, driveaccess::kAtaCapability);
               ata != platform::kNoObject) {
        std::unique_ptr<platform::AtaSmartInterface> connection;
        status = plugins.openAtaSmart(ata, connection);
        if (status == platform::kIOReturnSuccess && connection)
            status = connection->SMARTExecuteSelfTest(ataSelfTest(test));
        connection.reset();
        registry.release(ata);
    }
    tsLog::entry(
        text::format("DMN self-test %@ on %@: 0x%08x", {Value(testName(test)), Value(name), Value(status)}));
    return status;
}

std::uint32_t ops::startSelfTest(const std::string& name, std::uint64_t test) {
    if (test != kShortTest && test != kExtendedTest && test != kConveyanceTest)
        return platform::kIOReturnBadArgument;
    return tellDrive(name, test);
}

std::uint32_t ops::abortSelfTest(const std::string& name) {
    return tellDrive(name, 0);
}

}  // namespace kelvane::daemon
