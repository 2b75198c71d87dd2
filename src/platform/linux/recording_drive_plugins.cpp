/*
 * Records what real drive connections answered, so the answers can be saved as a folder that
 * replays the drive. RecordingDrivePlugins opens connections through the inner DrivePlugins and
 * hands out RecordingAta or RecordingNvme wrappers. Each wrapper forwards every call and notes its
 * answer in one shared Answers object. saveAtaFolder and saveNvmeFolder later turn those notes
 * into binary files, a status.json of failed calls and, for NVMe, interface and registry JSON. The
 * folder is built hidden beside its target and renamed into place, so the target holds either
 * nothing or the whole set of files.
 */
#include "platform/linux/recording_drive_plugins.h"

#include "foundation/value_json.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::platform::linux_ {

namespace fs = std::filesystem;

namespace {

// One noted call: its status and the data it returned. The data starts value-initialised, so a
// fixed-size buffer is all zeros until filled.
template <typename Data>
struct Answer {
    IOReturn status = kIOReturnSuccess;
    Data data{};
};

// The logs a recorded ATA folder can hold, and the NVMe logs a recorded NVMe folder can hold.
constexpr std::uint32_t kAtaLogs[] = {0x00, 0x01, 0x06};
constexpr std::uint32_t kNvmeErrorLog = 0x01;
constexpr std::uint32_t kNvmeFirmwareSlotLog = 0x03;
constexpr std::uint32_t kNvmeSelfTestLog = 0x06;
// The self-test log file is padded or cut to this size, and the error log is rounded up to whole
// entries of the next size.
constexpr std::size_t kNvmeSelfTestLogSize = 564;
constexpr std::size_t kNvmeErrorEntrySize = 64;

// "0x%08X" makes at most 10 characters plus the terminator, within the 16-byte buffer; 0x2C0
// becomes "0x000002C0".
std::string statusText(IOReturn status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", status);
    return text;
}

std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A missing or failed answer still yields a full-size buffer of zeros, so the file is always
// written; the failure itself goes to status.json.
template <typename Buffer>
std::string bytesOrZeros(const std::optional<Answer<Buffer>>& answer) {
    Buffer buffer{};
    if (answer && answer->status == kIOReturnSuccess) buffer = answer->data;
    return bytes(buffer.data(), buffer.size());
}

using FolderFiles = std::map<std::string, std::string>;

// A failed open leaves the stream in a failed state, so the flush check catches that too.
void writeFile(const fs::path& file, const std::string& contents) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out.flush()) throw DriveRecordingError(file.string() + ": cannot be written");
}

// Writes the files into a hidden folder beside `folder`, then renames it into place.
void writeFolder(const fs::path& folder, const FolderFiles& files) {
    // A target that exists as anything but an empty folder is refused before anything is created.
    if (auto problem = recordingFolderProblem(folder)) throw DriveRecordingError(*problem);
    // Made absolute so that parent_path names a real folder even for a bare relative name such as
    // "rec".
    const fs::path target = fs::absolute(folder).lexically_normal();
    const fs::path parent = target.parent_path();
    std::error_code ec;
    // An error here is ignored; mkdtemp then fails and reports the parent.
    fs::create_directories(parent, ec);
    // The temporary folder sits in the target's parent, on the same file system, so the final
    // rename can move it: target /x/rec gives /x/.rec.XXXXXX.
    std::string pattern = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw DriveRecordingError(parent.string() + ": cannot create a folder there");
    const fs::path temporary = pattern;
    try {
        for (const auto& [name, contents] : files) writeFile(temporary / name, contents);
        // mkdtemp creates the folder for its owner only. It is opened for reading and listing by
        // everyone before it appears under the target's name.
        fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
        // rename(2) puts a folder in place of an empty one, and fails on anything else.
        fs::rename(temporary, target);
    } catch (const std::exception& e) {
        // Any failure, including a failed rename, removes the half-written folder (ignoring errors
        // there) and reports the cause as a DriveRecordingError.
        fs::remove_all(temporary, ec);
        throw DriveRecordingError(std::string(e.what()));
    }
}

}  // namespace

// Every field is read and written under mutex. The plugins object and every wrapper share it
// through a shared_ptr, so it lives as long as any of them.
struct RecordingDrivePlugins::Answers {
    std::mutex mutex;

    // Set once a connection opens, even if no call follows; saving then writes zero-filled files.
    bool ataOpened = false;
    std::map<std::string, IOReturn> ataStatuses;  // operations without data
    std::optional<Answer<Sector>> identify, smartData, thresholds;
    std::optional<Answer<std::uint8_t>> returnStatus;
    std::optional<IOReturn> validate;
    std::map<std::uint32_t, Answer<Sector>> ataLogs;

    bool nvmeOpened = false;
    std::uint16_t nvmeVersion = 1, nvmeRevision = 0;
    std::optional<Answer<NvmeIdentifyBuffer>> nvmeIdentify;
    std::optional<Answer<Sector>> health;
    std::map<std::uint32_t, Answer<std::vector<std::uint8_t>>> nvmeLogs;

    // emplace keeps the first status for each operation name, so a repeated call does not
    // overwrite it.
    void noteStatus(const std::string& operation, IOReturn status) {
        std::lock_guard lock(mutex);
        ataStatuses.emplace(operation, status);
    }
    template <typename Data>
    void note(std::optional<Answer<Data>>& slot, IOReturn status, const Data& data) {
        std::lock_guard lock(mutex);
        // Only the first answer for each slot is kept, so the folder replays the drive as it was
        // first read.
        if (!slot) slot = Answer<Data>{status, data};
    }
};

namespace {

using Answers = RecordingDrivePlugins::Answers;

class RecordingAta : public AtaSmartInterface {
  public:
    RecordingAta(std::unique_ptr<AtaSmartInterface> inner, std::shared_ptr<Answers> answers)
        : inner_(std::move(inner)), answers_(std::move(answers)) {}

    std::uint16_t version() const override { return inner_->version(); }
    std::uint16_t revision() const override { return inner_->revision(); }

    IOReturn SMARTEnableDisableOperations(bool enable) override {
        return noted("SMARTEnableDisableOperations", inner_->SMARTEnableDisableOperations(enable));
    }
    IOReturn SMARTEnableDisableAutosave(bool enable) override {
        return noted("SMARTEnableDisableAutosave", inner_->SMARTEnableDisableAutosave(enable));
    }
    IOReturn CheckPowerMode(std::uint8_t& powerMode) override {
        return noted("CheckPowerMode", inner_->CheckPowerMode(powerMode));
    }
    IOReturn SMARTExecuteOffLineImmediate(bool extendedTest) override {
        return noted("SMARTExecuteOffLineImmediate", inner_->SMARTExecuteOffLineImmediate(extendedTest));
    }
    IOReturn SMARTReturnStatus(std::uint8_t& exceededCondition) override {
        IOReturn status = inner_->SMARTReturnStatus(exceededCondition);
        answers_->note(answers_->returnStatus, status, exceededCondition);
        return status;
    }
    IOReturn SMARTReadData(Sector& data) override {
        IOReturn status = inner_->SMARTReadData(data);
        answers_->note(answers_->smartData, status, data);
        return status;
    }
    IOReturn SMARTValidateReadData(const Sector& data) override {
        IOReturn status = inner_->SMARTValidateReadData(data);
        std::lock_guard lock(answers_->mutex);
        if (!answers_->validate) answers_->validate = status;
        return status;
    }
    IOReturn SMARTReadDataThresholds(Sector& data) override {
        IOReturn status = inner_->SMARTReadDataThresholds(data);
        answers_->note(answers_->thresholds, status, data);
        return status;
    }
    IOReturn SMARTReadLogAtAddress(std::uint32_t address, std::uint8_t* buffer, std::uint32_t size) override {
        IOReturn status = inner_->SMARTReadLogAtAddress(address, buffer, size);
        // Only whole 512-byte reads are noted. The buffer is copied whatever the status, and the
        // first read of each address is kept.
        if (buffer && size == 512) {
            Answer<Sector> answer{status, {}};
            std::copy(buffer, buffer + 512, answer.data.begin());
            std::lock_guard lock(answers_->mutex);
            answers_->ataLogs.emplace(address, answer);
        }
        return status;
    }
    IOReturn GetATAIdentifyData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* outSize) override {
        IOReturn status = inner_->GetATAIdentifyData(buffer, size, outSize);
        // The first 512 bytes of the identify buffer are kept; a smaller buffer is not noted at
        // all.
        if (buffer && size >= 512) {
            Sector sector{};
            std::copy(buffer, buffer + 512, sector.begin());
            answers_->note(answers_->identify, status, sector);
        }
        return status;
    }

  private:
    IOReturn noted(const char* operation, IOReturn status) {
        answers_->noteStatus(operation, status);
        return status;
    }

    std::unique_ptr<AtaSmartInterface> inner_;
    std::shared_ptr<Answers> answers_;
};

class RecordingNvme : public NvmeSmartInterface {
  public:
    RecordingNvme(std::unique_ptr<NvmeSmartInterface> inner, std::shared_ptr<Answers> answers)
        : inner_(std::move(inner)), answers_(std::move(answers)) {}

    std::uint16_t version() const override { return inner_->version(); }
    std::uint16_t revision() const override { return inner_->revision(); }

    IOReturn SMARTReadData(Sector& health) override {
        IOReturn status = inner_->SMARTReadData(health);
        answers_->note(answers_->health, status, health);
        return status;
    }
    IOReturn GetIdentifyData(NvmeIdentifyBuffer& identify, std::uint32_t namespaceId) override {
        IOReturn status = inner_->GetIdentifyData(identify, namespaceId);
        // Only the controller's structure belongs in the folder.
        if (namespaceId == 0) answers_->note(answers_->nvmeIdentify, status, identify);
        return status;
    }
    IOReturn GetLogPage(std::uint8_t* buffer, std::uint32_t logPageId, std::uint32_t numDWords) override {
        IOReturn status = inner_->GetLogPage(buffer, logPageId, numDWords);
        // Only the error, firmware slot and self-test logs are noted. Data is copied only on
        // success, numDWords * 4 bytes of it, and the first read of each page is kept.
        if (buffer && (logPageId == kNvmeErrorLog || logPageId == kNvmeFirmwareSlotLog ||
                       logPageId == kNvmeSelfTestLog)) {
            Answer<std::vector<std::uint8_t>> answer{status, {}};
            if (status == kIOReturnSuccess) answer.data.assign(buffer, buffer + std::size_t{numDWords} * 4);
            std::lock_guard lock(answers_->mutex);
            answers_->nvmeLogs.emplace(logPageId, std::move(answer));
        }
        return status;
    }

  private:
    std::unique_ptr<NvmeSmartInterface> inner_;
    std::shared_ptr<Answers> answers_;
};

}  // namespace

RecordingDrivePlugins::RecordingDrivePlugins(DrivePlugins& inner)
    : inner_(inner), answers_(std::make_shared<Answers>()) {}

RecordingDrivePlugins::~RecordingDrivePlugins() = default;

IOReturn RecordingDrivePlugins::openAtaSmart(RegistryObject service,
                                             std::unique_ptr<AtaSmartInterface>& out) {
    std::unique_ptr<AtaSmartInterface> connection;
    IOReturn status = inner_.openAtaSmart(service, connection);
    // out is cleared before the result is known, so a failed open never leaves an earlier
    // connection in it. A connection the inner plugins returned along with a failure status is
    // dropped.
    out.reset();
    if (status != kIOReturnSuccess || !connection) return status;
    {
        std::lock_guard lock(answers_->mutex);
        answers_->ataOpened = true;
    }
    out = std::make_unique<RecordingAta>(std::move(connection), answers_);
    return status;
}

IOReturn RecordingDrivePlugins::openNvmeSmart(RegistryObject service,
                                              std::unique_ptr<NvmeSmartInterface>& out) {
    std::unique_ptr<NvmeSmartInterface> connection;
    IOReturn status = inner_.openNvmeSmart(service, connection);
    out.reset();
    if (status != kIOReturnSuccess || !connection) return status;
    {
        std::lock_guard lock(answers_->mutex);
        // Version and revision are taken when the connection opens, for interface.json.
        answers_->nvmeOpened = true;
        answers_->nvmeVersion = connection->version();
        answers_->nvmeRevision = connection->revision();
    }
    out = std::make_unique<RecordingNvme>(std::move(connection), answers_);
    return status;
}

bool RecordingDrivePlugins::hasAtaAnswers() const {
    std::lock_guard lock(answers_->mutex);
    return answers_->ataOpened;
}

bool RecordingDrivePlugins::hasNvmeAnswers() const {
    std::lock_guard lock(answers_->mutex);
    return answers_->nvmeOpened;
}

void RecordingDrivePlugins::saveAtaFolder(const fs::path& folder) const {
    FolderFiles files;
    nlohmann::json statuses = nlohmann::json::object();
    {
        std::lock_guard lock(answers_->mutex);
        const auto& a = *answers_;
        // Fails before anything is written when no ATA connection was opened.
        if (!a.ataOpened) throw DriveRecordingError("no ATA drive was read: nothing to record");

        auto sector = [&](const char* name, const char* operation,
                          const std::optional<Answer<Sector>>& answer) {
            // Each sector file is always written; only a failed call adds its operation to the
            // statuses.
            files[name] = bytesOrZeros(answer);
            if (answer && answer->status != kIOReturnSuccess)
                statuses[operation] = statusText(answer->status);
        };
        sector("identify.bin", "GetATAIdentifyData", a.identify);
        sector("smart-data.bin", "SMARTReadData", a.smartData);
        sector("smart-thresholds.bin", "SMARTReadDataThresholds", a.thresholds);

        // The return-status file holds the condition byte as a decimal number and a line feed,
        // such as "0\n". A failure is noted under SMARTReturnStatus instead.
        if (a.returnStatus && a.returnStatus->status == kIOReturnSuccess)
            files["return-status"] = std::to_string(a.returnStatus->data) + "\n";
        else if (a.returnStatus)
            statuses["SMARTReturnStatus"] = statusText(a.returnStatus->status);

        // A replayed drive validates by the checksum; only a verdict that differs needs saying.
        const IOReturn replayed =
            a.smartData && protocol::sectorChecksumOk(a.smartData->data) ? kIOReturnSuccess : kIOReturnError;
        // With a bad checksum, a replay reports kIOReturnError, so a real kIOReturnError needs no
        // entry while any other failure is recorded. Missing SMART data counts as a bad checksum.
        if (a.validate && *a.validate != kIOReturnSuccess && *a.validate != replayed)
            statuses["SMARTValidateReadData"] = statusText(*a.validate);
        // Every failed data-less operation is recorded under its own name.
        for (const auto& [operation, status] : a.ataStatuses)
            if (status != kIOReturnSuccess) statuses[operation] = statusText(status);

        // Only the logs in kAtaLogs are saved, in that order, and only those that were read.
        for (std::uint32_t address : kAtaLogs) {
            auto it = a.ataLogs.find(address);
            if (it == a.ataLogs.end()) continue;
            char name[16];
            // File names use two hex digits while status keys are decimal: address 0x06 gives
            // log-06.bin and key "6".
            std::snprintf(name, sizeof name, "log-%02x.bin", address);
            // A device error leaves neither a file nor a status; a replay reproduces that error
            // from the missing file.
            if (it->second.status == kIOReturnSuccess)
                files[name] = bytes(it->second.data.data(), it->second.data.size());
            else if (it->second.status != kIOReturnDeviceError)  // a missing log file aborts like this
                statuses["SMARTReadLogAtAddress"][std::to_string(address)] = statusText(it->second.status);
        }
    }
    // The files are written after the lock is released, so recording calls do not wait on disk
    // writes. status.json appears only when something failed.
    if (!statuses.empty()) files["status.json"] = statuses.dump(2) + "\n";
    writeFolder(folder, files);
}

void RecordingDrivePlugins::saveNvmeFolder(const fs::path& folder,
                                           const std::optional<Dictionary>& registryProperties) const {
    FolderFiles files;
    nlohmann::json statuses = nlohmann::json::object();
    {
        std::lock_guard lock(answers_->mutex);
        const auto& a = *answers_;
        if (!a.nvmeOpened) throw DriveRecordingError("no NVMe controller was read: nothing to record");

        // identify.bin and health.bin are always written, with zeros in place of a missing or
        // failed read.
        files["identify.bin"] = bytesOrZeros(a.nvmeIdentify);
        if (a.nvmeIdentify && a.nvmeIdentify->status != kIOReturnSuccess)
            statuses["GetIdentifyData"] = statusText(a.nvmeIdentify->status);
        files["health.bin"] = bytesOrZeros(a.health);
        if (a.health && a.health->status != kIOReturnSuccess)
            statuses["SMARTReadData"] = statusText(a.health->status);

        // A failed page is noted under GetLogPage by its decimal identifier and gets no file.
        for (const auto& [page, answer] : a.nvmeLogs) {
            if (answer.status != kIOReturnSuccess) {
                statuses["GetLogPage"][std::to_string(page)] = statusText(answer.status);
                continue;
            }
            // The folder holds the slot log as one 512-byte page, the self-test log whole and the
            // error log as whole entries; a replayed read fills what it asks beyond the recording
            // with zeros.
            auto data = answer.data;
            // resize pads with zeros or cuts, so any slot read is saved as exactly 512 bytes.
            if (page == kNvmeFirmwareSlotLog) data.resize(512, 0);
            if (page == kNvmeSelfTestLog) data.resize(kNvmeSelfTestLogSize, 0);
            // Rounded up to whole 64-byte entries: 100 bytes become (100 + 63) / 64 * 64 = 128.
            if (page == kNvmeErrorLog)
                data.resize(
                    (data.size() + kNvmeErrorEntrySize - 1) / kNvmeErrorEntrySize * kNvmeErrorEntrySize, 0);
            char name[16];
            std::snprintf(name, sizeof name, "log-%02x.bin", page);
            files[name] = bytes(data.data(), data.size());
        }
        files["interface.json"] =
            nlohmann::json{{"version", a.nvmeVersion}, {"revision", a.nvmeRevision}}.dump(2) + "\n";
    }
    // The registry properties are optional and are written as typed JSON only when given.
    if (registryProperties) files["registry.json"] = toTypedJsonText(Value(*registryProperties)) + "\n";
    if (!statuses.empty()) files["status.json"] = statuses.dump(2) + "\n";
    writeFolder(folder, files);
}

std::optional<std::string> recordingFolderProblem(const fs::path& folder) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link, even one to an empty folder, counts as not
    // a folder.
    auto status = fs::symlink_status(folder, ec);
    // A path that does not exist is accepted, since the rename creates it. This is checked before
    // the error code.
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) return folder.string() + ": " + ec.message();
    if (status.type() != fs::file_type::directory) return folder.string() + " exists and is not a folder";
    // An error while listing the folder is reported as if the folder held files.
    if (!fs::is_empty(folder, ec) || ec)
        return folder.string() + " already holds files; give a new or empty folder";
    return std::nullopt;
}

// Pretty-printed with an indent of two, like the other JSON files of a folder.
std::string toTypedJsonText(const Value& value) {
    return toTypedJson(value).dump(2);
}

}  // namespace kelvane::platform::linux_
