// Requests about one drive, named by its kernel name: only a whole disk the computer has now is
// ever touched; a path, a partition or a name it does not know is refused. The answers are the
// drive's raw answers, as a recorded drive folder holds them (the file names as keys, a
// "status" dictionary with each operation's status): the helper never decodes drive data, the
// agent that asked does.

#include <optional>

#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"
#include "platform/drive_plugins.h"
#include "platform/registry.h"

namespace kelvane::daemon {

namespace {

using platform::IOReturn;
using platform::kIOReturnSuccess;
using platform::RegistryObject;

// How far above its media a drive's SMART-capable node may be, as the readers look.
constexpr int kSmartNodeSearchDepth = 5;
// The logs of a recorded ATA drive, and how much of the NVMe error log is read (64 entries).
constexpr std::uint32_t kAtaLogs[] = {0x00, 0x01, 0x06};
constexpr std::uint32_t kNvmeErrorLogBytes = 64 * 64;
constexpr std::uint32_t kNvmeFirmwareLogBytes = 512;
// The Device Self-test log: the test in progress and the last twenty results.
constexpr std::uint32_t kNvmeSelfTestLogBytes = 564;

Value bytesValue(const std::uint8_t* data, std::size_t size) {
    Array bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i) bytes.emplace_back(data[i]);
    return Value(std::move(bytes));
}

// The node above the whole disk's media that carries `capability`; kNoObject when none.
RegistryObject smartNode(platform::Registry& registry, const std::string& name, std::string_view capability) {
    auto current = registry.getMatchingService(platform::bsdNameMatching(name));
    for (int level = 1; current != platform::kNoObject && level <= kSmartNodeSearchDepth; ++level) {
        auto parent = registry.getParentEntry(current);
        registry.release(current);
        current = parent;
        if (current != platform::kNoObject && registry.property(current, capability)) return current;
    }
    if (current != platform::kNoObject) registry.release(current);
    return platform::kNoObject;
}

Dictionary ataAnswers(platform::AtaSmartInterface& ata, Dictionary& statuses) {
    Dictionary answers{{"interface", Value(Dictionary{{"version", Value(ata.version())},
                                                      {"revision", Value(ata.revision())}})}};
    platform::Sector sector{};
    std::uint32_t size = 0;
    statuses["GetATAIdentifyData"] = Value(ata.GetATAIdentifyData(sector.data(), sector.size(), &size));
    if (statuses["GetATAIdentifyData"].toUInt64() == kIOReturnSuccess)
        answers["identify.bin"] = bytesValue(sector.data(), sector.size());
    std::uint8_t exceeded = 0;
    statuses["SMARTReturnStatus"] = Value(ata.SMARTReturnStatus(exceeded));
    answers["return-status"] = Value(exceeded);
    sector.fill(0);
    statuses["SMARTReadData"] = Value(ata.SMARTReadData(sector));
    if (statuses["SMARTReadData"].toUInt64() == kIOReturnSuccess) {
        answers["smart-data.bin"] = bytesValue(sector.data(), sector.size());
        statuses["SMARTValidateReadData"] = Value(ata.SMARTValidateReadData(sector));
    }
    sector.fill(0);
    statuses["SMARTReadDataThresholds"] = Value(ata.SMARTReadDataThresholds(sector));
    if (statuses["SMARTReadDataThresholds"].toUInt64() == kIOReturnSuccess)
        answers["smart-thresholds.bin"] = bytesValue(sector.data(), sector.size());
    Dictionary logStatuses;
    for (auto log : kAtaLogs) {
        sector.fill(0);
        const IOReturn status = ata.SMARTReadLogAtAddress(log, sector.data(), sector.size());
        logStatuses[std::to_string(log)] = Value(status);
        if (status == kIOReturnSuccess)
            answers[text::format("log-%02x.bin", {Value(log)})] = bytesValue(sector.data(), sector.size());
    }
    statuses["SMARTReadLogAtAddress"] = Value(std::move(logStatuses));
    return answers;
}

Dictionary nvmeAnswers(platform::NvmeSmartInterface& nvme, Dictionary& statuses) {
    Dictionary answers{{"interface", Value(Dictionary{{"version", Value(nvme.version())},
                                                      {"revision", Value(nvme.revision())}})}};
    platform::NvmeIdentifyBuffer identify{};
    statuses["GetIdentifyData"] = Value(nvme.GetIdentifyData(identify, 0));
    if (statuses["GetIdentifyData"].toUInt64() == kIOReturnSuccess)
        answers["identify.bin"] = bytesValue(identify.data(), identify.size());
    platform::Sector health{};
    statuses["SMARTReadData"] = Value(nvme.SMARTReadData(health));
    if (statuses["SMARTReadData"].toUInt64() == kIOReturnSuccess)
        answers["health.bin"] = bytesValue(health.data(), health.size());
    Dictionary logStatuses;
    for (auto [log, bytes] : {std::pair{1u, kNvmeErrorLogBytes}, std::pair{3u, kNvmeFirmwareLogBytes},
                              std::pair{6u, kNvmeSelfTestLogBytes}}) {
        std::vector<std::uint8_t> buffer(bytes);
        const IOReturn status = nvme.GetLogPage(buffer.data(), log, bytes / 4);
        logStatuses[std::to_string(log)] = Value(status);
        if (status == kIOReturnSuccess)
            answers[text::format("log-%02x.bin", {Value(log)})] = bytesValue(buffer.data(), buffer.size());
    }
    statuses["GetLogPage"] = Value(std::move(logStatuses));
    return answers;
}

// Opens the drive's connection of one kind and collects its answers, with the open's status.
template <typename Interface, typename Open>
Dictionary rawAnswers(platform::Registry& registry, const std::string& name, std::string_view capability,
                      Open open, Dictionary (*collect)(Interface&, Dictionary&)) {
    Dictionary statuses, answers;
    const auto node = smartNode(registry, name, capability);
    std::unique_ptr<Interface> connection;
    IOReturn status = node == platform::kNoObject ? platform::kIOReturnNoDevice : open(node, connection);
    if (status == kIOReturnSuccess && !connection) status = platform::kIOReturnError;
    statuses["open"] = Value(status);
    if (connection) answers = collect(*connection, statuses);
    connection.reset();
    if (node != platform::kNoObject) registry.release(node);
    answers["status"] = Value(std::move(statuses));
    return answers;
}

}  // namespace

bool ops::isWholeDisk(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return false;
    auto& registry = *world_.platform.registry;
    const auto media = registry.getMatchingService(platform::bsdNameMatching(name));
    if (media == platform::kNoObject) return false;
    const auto whole = registry.property(media, "Whole");
    registry.release(media);
    return whole && whole->toBool();
}

void ops::serveDriveRequest(const std::string& selector, const Array& arguments, ReplyHandler reply) {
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
    auto& plugins = *world_.platform.drivePlugins;
    return rawAnswers<platform::AtaSmartInterface>(
        *world_.platform.registry, name, "SMART Capable",
        [&](RegistryObject node, auto& out) { return plugins.openAtaSmart(node, out); }, ataAnswers);
}

Dictionary ops::readNvmeDrive(const std::string& name) {
    auto& plugins = *world_.platform.drivePlugins;
    return rawAnswers<platform::NvmeSmartInterface>(
        *world_.platform.registry, name, "NVMe SMART Capable",
        [&](RegistryObject node, auto& out) { return plugins.openNvmeSmart(node, out); }, nvmeAnswers);
}

std::uint32_t ops::startSelfTest(const std::string& name, std::uint64_t test) {
    // SMART EXECUTE OFF-LINE IMMEDIATE: 1 the short test, 2 the extended one; nothing else.
    if (test != 1 && test != 2) return platform::kIOReturnBadArgument;
    auto& registry = *world_.platform.registry;
    const auto node = smartNode(registry, name, "SMART Capable");
    if (node == platform::kNoObject) return platform::kIOReturnNoDevice;
    std::unique_ptr<platform::AtaSmartInterface> ata;
    IOReturn status = world_.platform.drivePlugins->openAtaSmart(node, ata);
    if (status == kIOReturnSuccess && ata) status = ata->SMARTExecuteOffLineImmediate(test == 2);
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
