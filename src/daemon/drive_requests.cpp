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

std::uint32_t ops::startSelfTest(const std::string& name, std::uint64_t test) {
    // SMART EXECUTE OFF-LINE IMMEDIATE: 1 the short test, 2 the extended one; nothing else.
    if (test != 1 && test != 2) return platform::kIOReturnBadArgument;
    auto& registry = *world_.platform.registry;
    const auto node = driveaccess::smartNodeOf(registry, name, driveaccess::kAtaCapability);
    if (node == platform::kNoObject) return platform::kIOReturnNoDevice;
    std::unique_ptr<platform::AtaSmartInterface> ata;
    platform::IOReturn status = world_.platform.drivePlugins->openAtaSmart(node, ata);
    if (status == platform::kIOReturnSuccess && ata) status = ata->SMARTExecuteOffLineImmediate(test == 2);
    ata.reset();
    registry.release(node);
    tsLog::entry(text::format("DMN self-test %@ on %@: 0x%08x",
                              {Value(test == 2 ? "extended" : "short"), Value(name), Value(status)}));
    return status;
}

std::uint32_t ops::abortSelfTest(const std::string& name) {
    // The drive interface has no abort command (the readers stop following a test instead).
    (void)name;
    return platform::kIOReturnUnsupported;
}

}  // namespace kelvane::daemon
