/*
 * Wraps a direct DrivePlugins so that a drive the process may not open for SMART commands is read
 * through the privileged helper on the system bus instead. When the direct open reports
 * kIOReturnNotPrivileged, the registry below the service is searched for a whole-disk BSD name,
 * and the helper is asked once for all of that drive's answers. The result, a dictionary of
 * statuses and raw byte blobs, backs a ForwardedAta or ForwardedNvme that serves later reads
 * without further bus traffic; only starting an ATA self-test calls the helper again. User notices
 * are kept to one per drive and outcome.
 */
#include "platform/dbus/forwarding_drive_plugins.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/dbus/bus_service.h"
#include "platform/dbus/raw_answers.h"
#include "platform/io_return.h"

namespace kelvane::platform::dbus {

namespace {

// wholeDiskBelow returns nothing once depth exceeds this, bounding the registry walk.
constexpr int kWholeDiskSearchDepth = 5;

// Reads answers["interface"][key] as a 16-bit number. A missing or non-dictionary entry or a
// missing key gives fallback, and larger values wrap in the cast: 70000 becomes 4464.
std::uint16_t interfaceNumber(const Dictionary& answers, const char* key, std::uint16_t fallback) {
    auto it = answers.find("interface");
    if (it == answers.end() || !it->second.dictionary()) return fallback;
    auto number = it->second.dictionary()->find(key);
    return number == it->second.dictionary()->end() ? fallback
                                                    : static_cast<std::uint16_t>(number->second.toUInt64());
}

// Copies an answer of exactly `size` bytes; an error when the helper had none of that size.
IOReturn copyAnswer(const Dictionary& answers, const std::string& name, IOReturn status, std::uint8_t* out,
                    std::size_t size) {
    // A failed status passes through unchanged and out is left untouched. A longer blob is cut to
    // size and only a shorter one fails: a 600-byte blob asked for 512 bytes copies its first 512.
    if (status != kIOReturnSuccess) return status;
    const auto bytes = rawAnswerBytes(answers, name);
    if (bytes.size() < size) return kIOReturnIOError;
    std::memcpy(out, bytes.data(), size);
    return kIOReturnSuccess;
}

BusAddress helperAddress() {
    // Built from the helper's service description on each call.
    const auto& service = helperBusService();
    return {service.busName, service.path, service.interface};
}

// Answers ATA SMART reads from the dictionary captured when the drive was opened, so results
// reflect that moment rather than the drive's later state.
class ForwardedAta : public AtaSmartInterface {
  public:
    ForwardedAta(Dictionary answers, BusConnection& bus, std::string name, std::chrono::milliseconds timeout)
        : answers_(std::move(answers)), bus_(bus), name_(std::move(name)), timeout_(timeout) {}
    std::uint16_t version() const override { return interfaceNumber(answers_, "version", 1); }
    std::uint16_t revision() const override { return interfaceNumber(answers_, "revision", 0); }
    // Enabling or disabling SMART and autosave report success without reaching the drive or the
    // helper.
    IOReturn SMARTEnableDisableOperations(bool) override { return kIOReturnSuccess; }
    IOReturn SMARTEnableDisableAutosave(bool) override { return kIOReturnSuccess; }
    IOReturn SMARTReturnStatus(std::uint8_t& exceededCondition) override {
        IOReturn status = rawAnswerStatus(answers_, "SMARTReturnStatus");
        if (status == kIOReturnSuccess) {
            auto it = answers_.find("return-status");
            // With a success status but no return-status entry, the condition reads as 0.
            exceededCondition = it == answers_.end() ? 0 : static_cast<std::uint8_t>(it->second.toUInt64());
        }
        return status;
    }
    IOReturn SMARTExecuteOffLineImmediate(bool extendedTest) override {
        // The test kind is sent as 2 for extended and 1 otherwise. The helper's first returned
        // value is taken as the IOReturn; a failed call or an empty reply reads as
        // kIOReturnNotPrivileged.
        auto result = bus_.callAndWait(helperAddress(), "StartSelfTest",
                                       {Value(name_), Value(static_cast<std::uint8_t>(extendedTest ? 2 : 1))},
                                       timeout_);
        return result.ok() && !result.values.empty() ? static_cast<IOReturn>(result.values[0].toUInt64())
                                                     : kIOReturnNotPrivileged;
    }
    IOReturn SMARTReadData(Sector& data) override {
        return copyAnswer(answers_, "smart-data.bin", rawAnswerStatus(answers_, "SMARTReadData"), data.data(),
                          data.size());
    }
    IOReturn SMARTValidateReadData(const Sector& data) override {
        // When data equals the smart-data.bin bytes the helper sent, the helper's own validation
        // status is returned.
        if (auto status = rawAnswerStatus(answers_, "SMARTValidateReadData");
            rawAnswerBytes(answers_, "smart-data.bin") == std::vector<std::uint8_t>(data.begin(), data.end()))
            return status;
        // Data the helper never saw: the checksum decides, as the drive's interface does.
        return std::accumulate(data.begin(), data.end(), 0u) % 256 == 0 ? kIOReturnSuccess : kIOReturnError;
    }
    IOReturn SMARTReadDataThresholds(Sector& data) override {
        return copyAnswer(answers_, "smart-thresholds.bin",
                          rawAnswerStatus(answers_, "SMARTReadDataThresholds"), data.data(), data.size());
    }
    IOReturn SMARTReadLogAtAddress(std::uint32_t address, std::uint8_t* buffer, std::uint32_t size) override {
        // Only a whole Sector is accepted. The blob name uses the address in hex and the status
        // lookup uses it in decimal: address 16 reads log-10.bin with status key "16".
        if (size != sizeof(Sector)) return kIOReturnBadArgument;
        char name[16];
        std::snprintf(name, sizeof name, "log-%02x.bin", address);
        return copyAnswer(answers_, name,
                          rawAnswerStatus(answers_, "SMARTReadLogAtAddress", std::to_string(address)), buffer,
                          size);
    }
    IOReturn GetATAIdentifyData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* outSize) override {
        // At most one Sector is copied even into a larger buffer; outSize gets the count copied,
        // or 0 on failure.
        const std::uint32_t wanted = std::min<std::uint32_t>(size, sizeof(Sector));
        IOReturn status = copyAnswer(answers_, "identify.bin",
                                     rawAnswerStatus(answers_, "GetATAIdentifyData"), buffer, wanted);
        if (outSize) *outSize = status == kIOReturnSuccess ? wanted : 0;
        return status;
    }

  private:
    Dictionary answers_;
    BusConnection& bus_;
    std::string name_;
    std::chrono::milliseconds timeout_;
};

// Like ForwardedAta but with reads only: every method copies a blob captured at open.
class ForwardedNvme : public NvmeSmartInterface {
  public:
    explicit ForwardedNvme(Dictionary answers) : answers_(std::move(answers)) {}
    std::uint16_t version() const override { return interfaceNumber(answers_, "version", 1); }
    std::uint16_t revision() const override { return interfaceNumber(answers_, "revision", 0); }
    IOReturn SMARTReadData(Sector& health) override {
        return copyAnswer(answers_, "health.bin", rawAnswerStatus(answers_, "SMARTReadData"), health.data(),
                          health.size());
    }
    IOReturn GetIdentifyData(NvmeIdentifyBuffer& identify, std::uint32_t namespaceId) override {
        if (namespaceId != 0) return kIOReturnUnsupported;  // the helper reads the controller's only
        return copyAnswer(answers_, "identify.bin", rawAnswerStatus(answers_, "GetIdentifyData"),
                          identify.data(), identify.size());
    }
    IOReturn GetLogPage(std::uint8_t* buffer, std::uint32_t logPageId, std::uint32_t numDWords) override {
        char name[16];
        std::snprintf(name, sizeof name, "log-%02x.bin", logPageId);
        // numDWords counts 4-byte words, so 128 asks for 512 bytes; widening to size_t before
        // multiplying keeps a large count from wrapping in 32 bits.
        return copyAnswer(answers_, name, rawAnswerStatus(answers_, "GetLogPage", std::to_string(logPageId)),
                          buffer, std::size_t{numDWords} * 4);
    }

  private:
    Dictionary answers_;
};

}  // namespace

// direct is tried first on every open; when notice is empty, notices are dropped.
ForwardingDrivePlugins::ForwardingDrivePlugins(DrivePlugins& direct, Registry& registry,
                                               BusConnection& systemBus,
                                               std::function<void(const std::string&)> notice,
                                               std::chrono::milliseconds timeout)
    : direct_(direct), registry_(registry), bus_(systemBus), notice_(std::move(notice)), timeout_(timeout) {}

// Depth-first over registry children. The first child with a string BSD Name and a true Whole
// property wins, and a missing Whole reads as false; otherwise the search descends into that
// child. Once a name is found, the remaining children are only released, and every child handed
// out is released.
std::string ForwardingDrivePlugins::wholeDiskBelow(RegistryObject service, int depth) {
    if (depth > kWholeDiskSearchDepth) return {};
    std::string found;
    for (auto child : registry_.getChildEntries(service)) {
        if (found.empty()) {
            auto name = registry_.property(child, "BSD Name");
            if (name && name->isString() &&
                registry_.property(child, "Whole").value_or(Value(false)).toBool())
                found = name->stringOr();
            else
                found = wholeDiskBelow(child, depth + 1);
        }
        registry_.release(child);
    }
    return found;
}

std::optional<Dictionary> ForwardingDrivePlugins::askHelper(const std::string& method,
                                                            const std::string& name) {
    // One blocking call carrying the kernel name. A reply whose first value is a dictionary counts
    // as an answer even when the helper could not open the drive; callers check the open status
    // themselves.
    auto result = bus_.callAndWait(helperAddress(), method, {Value(name)}, timeout_);
    if (result.ok() && !result.values.empty() && result.values[0].dictionary()) {
        // The helper answers for a drive it could not open too (a USB bridge that refuses ATA
        // commands): that is no read, and the user hears why instead.
        const auto& answers = *result.values[0].dictionary();
        if (IOReturn open = rawAnswerStatus(answers, "open"); open != kIOReturnSuccess)
            noticeOnce(name, false,
                       "the privileged helper could not open " + name + " for SMART commands (" +
                           ioReturnText(open) + "); the drive is listed without SMART data");
        else
            noticeOnce(name, true, "SMART data of " + name + " is read through the privileged helper");
        return answers;
    }
    // Any other outcome, such as an error reply, a timeout, or an empty or non-dictionary reply,
    // gives one notice and no answers.
    noticeOnce(name, false,
               "the privileged helper did not read " + name + " for this user: " + result.errorName + ": " +
                   result.errorMessage + "; the drive is listed without SMART data");
    return std::nullopt;
}

void ForwardingDrivePlugins::noticeOnce(const std::string& kernelName, bool read, const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        // The key pairs the drive with the outcome, so a drive gets at most one success notice and
        // one failure notice across all opens; the callback runs outside the lock.
        if (!noticed_.insert({kernelName, read}).second) return;
    }
    if (notice_) notice_(line);
}

IOReturn ForwardingDrivePlugins::openAtaSmart(RegistryObject service,
                                              std::unique_ptr<AtaSmartInterface>& out) {
    IOReturn status = direct_.openAtaSmart(service, out);
    // Any other status, success included, is the direct plugin's final word; only a permission
    // refusal goes to the helper.
    if (status != kIOReturnNotPrivileged) return status;
    const auto name = wholeDiskBelow(service);
    auto answers = name.empty() ? std::nullopt : askHelper("ReadAtaDrive", name);
    // With no whole disk found or no answer, the original NotPrivileged is returned.
    if (!answers) return status;
    // A drive the helper could not open reports the helper's open status, so the caller sees why
    // instead of NotPrivileged.
    if (IOReturn open = rawAnswerStatus(*answers, "open"); open != kIOReturnSuccess) return open;
    // The ATA wrapper keeps the bus, name and timeout for StartSelfTest; the NVMe wrapper needs
    // only the answers.
    out = std::make_unique<ForwardedAta>(std::move(*answers), bus_, name, timeout_);
    return kIOReturnSuccess;
}

IOReturn ForwardingDrivePlugins::openNvmeSmart(RegistryObject service,
                                               std::unique_ptr<NvmeSmartInterface>& out) {
    IOReturn status = direct_.openNvmeSmart(service, out);
    // Same path as openAtaSmart, asking the helper for the NVMe read instead.
    if (status != kIOReturnNotPrivileged) return status;
    const auto name = wholeDiskBelow(service);
    auto answers = name.empty() ? std::nullopt : askHelper("ReadNvmeDrive", name);
    if (!answers) return status;
    if (IOReturn open = rawAnswerStatus(*answers, "open"); open != kIOReturnSuccess) return open;
    out = std::make_unique<ForwardedNvme>(std::move(*answers));
    return kIOReturnSuccess;
}

}  // namespace kelvane::platform::dbus
