/*
 * Collects a whole disk's raw ATA or NVMe SMART answers without decoding them. smartNodeOf climbs
 * from the disk's media to the nearest parent carrying the capability property. rawAnswers opens
 * the plug-in connection on that node and passes it to ataAnswers or nvmeAnswers. Those record
 * every operation's status in one shared statuses dictionary and keep a buffer's bytes only when
 * its read succeeded. The connection is reset before the node is released. readNvmeSelfTestLog
 * reads a single log the same way, but only once Identify reports self-test support. answerStatus
 * reads a status back out of a stored answer.
 */
#include "driveaccess/raw/drive_answers.h"

#include <memory>
#include <utility>
#include <vector>

#include "driveaccess/nvme/nvme_identify.h"
#include "driveaccess/nvme/nvme_selftest_log.h"
#include "foundation/text/format.h"
#include "platform/io_return.h"
#include "platform/registry_keys.h"

namespace kelvane::driveaccess {

namespace {

using platform::IOReturn;
using platform::kIOReturnSuccess;
using platform::RegistryObject;

// How far above its media a drive's SMART-capable node may be, as the readers look.
constexpr int kSmartNodeSearchDepth = 5;
// The logs of a recorded ATA drive, and how much of the NVMe error log is read (64 entries).
constexpr std::uint32_t kAtaLogs[] = {0x00, 0x01, 0x06};
// 64 entries of 64 bytes: 4096 bytes, asked for as 4096 / 4 = 1024 double words.
constexpr std::uint32_t kNvmeErrorLogBytes = 64 * 64;
// Asked for as 512 / 4 = 128 double words.
constexpr std::uint32_t kNvmeFirmwareLogBytes = 512;
// The Device Self-test log: the test in progress and the last twenty results.
constexpr std::uint32_t kNvmeSelfTestLogBytes = 564;

// Each byte becomes its own integer element, so an answer holds a list of numbers rather than a
// blob; size 0 gives an empty array.
Value bytesValue(const std::uint8_t* data, std::size_t size) {
    Array bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i) bytes.emplace_back(data[i]);
    return Value(std::move(bytes));
}

// The reads run in a fixed order: identify, return status, data (validated only when read),
// thresholds, then logs 0x00, 0x01 and 0x06. The one sector is zero-filled before each read, so
// bytes of an earlier read never carry into a later one.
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
    // Recorded whatever the call's status, so it is 0 unless the call set it.
    answers["return-status"] = Value(exceeded);
    sector.fill(0);
    statuses["SMARTReadData"] = Value(ata.SMARTReadData(sector));
    if (statuses["SMARTReadData"].toUInt64() == kIOReturnSuccess) {
        answers["smart-data.bin"] = bytesValue(sector.data(), sector.size());
        // Only after a successful read, so "SMARTValidateReadData" is absent from the statuses
        // when the data read failed.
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
        // The status key is decimal ("6") while the file name uses two hex digits ("log-06.bin").
        logStatuses[std::to_string(log)] = Value(status);
        if (status == kIOReturnSuccess)
            answers[text::format("log-%02x.bin", {Value(log)})] = bytesValue(sector.data(), sector.size());
    }
    statuses["SMARTReadLogAtAddress"] = Value(std::move(logStatuses));
    return answers;
}

// Identify is asked for namespace 0, the controller. Every log is requested whether or not the
// controller supports it; the self-test log's status then simply shows the failure.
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
        // A fresh zero-filled buffer sized in bytes for each log.
        std::vector<std::uint8_t> buffer(bytes);
        // The length goes in double words: 4096 → 1024, 512 → 128, 564 → 141.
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
Dictionary rawAnswers(platform::Registry& registry, const std::string& disk, std::string_view capability,
                      Open open, Dictionary (*collect)(Interface&, Dictionary&)) {
    Dictionary statuses, answers;
    const auto node = smartNodeOf(registry, disk, capability);
    std::unique_ptr<Interface> connection;
    // No node found gives kIOReturnNoDevice without calling the plug-in.
    IOReturn status = node == platform::kNoObject ? platform::kIOReturnNoDevice : open(node, connection);
    // An open that reports success but yields no connection counts as kIOReturnError.
    if (status == kIOReturnSuccess && !connection) status = platform::kIOReturnError;
    statuses["open"] = Value(status);
    // collect runs whenever a connection object exists; its statuses follow "open" in the same
    // dictionary.
    if (connection) answers = collect(*connection, statuses);
    // The connection goes before the node it was opened on is released.
    connection.reset();
    if (node != platform::kNoObject) registry.release(node);
    answers["status"] = Value(std::move(statuses));
    return answers;
}

}  // namespace

bool isWholeDisk(platform::Registry& registry, const std::string& name) {
    // Rejected before any registry lookup: "", "disk0/x", ".disk0".
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return false;
    const auto media = registry.getMatchingService(platform::bsdNameMatching(name));
    if (media == platform::kNoObject) return false;
    const auto whole = registry.property(media, platform::reg::kWhole);
    registry.release(media);
    // A missing Whole property counts as false.
    return whole && whole->toBool();
}

// Only parents are checked, never the media itself: levels 1 to 5 above it. Each object is
// released once its parent is known, and the node found is returned unreleased for the caller.
RegistryObject smartNodeOf(platform::Registry& registry, const std::string& disk,
                           std::string_view capability) {
    auto current = registry.getMatchingService(platform::bsdNameMatching(disk));
    for (int level = 1; current != platform::kNoObject && level <= kSmartNodeSearchDepth; ++level) {
        auto parent = registry.getParentEntry(current);
        registry.release(current);
        current = parent;
        // Presence of the property decides; its value is not looked at.
        if (current != platform::kNoObject && registry.property(current, capability)) return current;
    }
    // Reached only when the depth ran out with an object still held, or the walk ended at
    // kNoObject.
    if (current != platform::kNoObject) registry.release(current);
    return platform::kNoObject;
}

Dictionary readAtaAnswers(platform::Registry& registry, platform::DrivePlugins& plugins,
                          const std::string& disk) {
    return rawAnswers<platform::AtaSmartInterface>(
        registry, disk, kAtaCapability,
        [&](RegistryObject node, auto& out) { return plugins.openAtaSmart(node, out); }, ataAnswers);
}

Dictionary readNvmeAnswers(platform::Registry& registry, platform::DrivePlugins& plugins,
                           const std::string& disk) {
    return rawAnswers<platform::NvmeSmartInterface>(
        registry, disk, kNvmeCapability,
        [&](RegistryObject node, auto& out) { return plugins.openNvmeSmart(node, out); }, nvmeAnswers);
}

std::optional<std::vector<std::uint8_t>> readNvmeSelfTestLog(platform::Registry& registry,
                                                             platform::DrivePlugins& plugins,
                                                             const std::string& disk) {
    const auto node = smartNodeOf(registry, disk, kNvmeCapability);
    if (node == platform::kNoObject) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> log;
    std::unique_ptr<platform::NvmeSmartInterface> nvme;
    platform::NvmeIdentifyBuffer identify{};
    // The chain short-circuits: a failed open, no interface, a failed Identify or no self-test
    // support each leave log empty and give nullopt.
    if (plugins.openNvmeSmart(node, nvme) == kIOReturnSuccess && nvme &&
        nvme->GetIdentifyData(identify, 0) == kIOReturnSuccess &&
        decodeIdentify(identify).supportsSelfTest()) {
        std::vector<std::uint8_t> bytes(kNvmeSelfTestLogBytes);
        // 564 / 4 = 141 double words; a failed read leaves log as nullopt.
        if (nvme->GetLogPage(bytes.data(), kSelfTestLogPage, kNvmeSelfTestLogBytes / 4) == kIOReturnSuccess)
            log = std::move(bytes);
    }
    nvme.reset();
    registry.release(node);
    return log;
}

// A missing "status", a non-dictionary "status", a missing operation or a non-integer value all
// give kIOReturnError. "GetLogPage" and "SMARTReadLogAtAddress" hold dictionaries of per-log
// statuses, so asking for them gives kIOReturnError too.
platform::IOReturn answerStatus(const Dictionary& answers, const std::string& operation) {
    auto statuses = answers.find("status");
    if (statuses == answers.end() || !statuses->second.dictionary()) return platform::kIOReturnError;
    auto it = statuses->second.dictionary()->find(operation);
    if (it == statuses->second.dictionary()->end() || !it->second.isInteger())
        return platform::kIOReturnError;
    return static_cast<platform::IOReturn>(it->second.toUInt64());
}

}  // namespace kelvane::driveaccess
