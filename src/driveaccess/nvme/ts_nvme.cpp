#include "driveaccess/nvme/ts_nvme.h"

#include <memory>
#include <vector>

#include "driveaccess/nvme/nvme_attribute_table.h"
#include "driveaccess/nvme/nvme_bytes.h"
#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_error_log.h"
#include "driveaccess/nvme/nvme_firmware_slots.h"
#include "driveaccess/nvme/nvme_health.h"
#include "driveaccess/nvme/nvme_identify.h"
#include "driveaccess/nvme/nvme_keys.h"
#include "driveaccess/nvme/nvme_power_states.h"
#include "eventlog/ts_log.h"

namespace kelvane::driveaccess {

using platform::IOReturn;
using platform::RegistryObject;
using platform::ScopedObject;
namespace keys = nvme_keys;

namespace {

constexpr std::uint32_t kControllerNamespace = 0;  // identify the controller, not a namespace
constexpr std::uint32_t kErrorLogPage = 0x01;
constexpr std::uint32_t kFirmwareSlotLogPage = 0x03;
constexpr std::uint32_t kFirmwareSlotLogDoubleWords = 128;  // 512 bytes

std::string hex8(IOReturn status) {
    return nvme_bytes::hexText(status, 8);
}

// The keys taken from the device's own registry properties.
void addRegistryKeys(Dictionary& out, const Dictionary& properties) {
    for (auto key : {keys::kNvmeSmartCapable, keys::kLogicalBlockSize, keys::kPhysicalBlockSize})
        if (const Value* v = find(properties, key)) put(out, key, *v);
    for (auto key : {keys::kDeviceCharacteristics, keys::kProtocolCharacteristics})
        if (const Value* v = find(properties, key); v && v->dictionary()) merge(out, *v->dictionary());
}

}  // namespace

std::string sequenceFailureMessage(std::string_view bsdName, const NvmeSequenceCodes& c) {
    return "readNVMe bsd: " + std::string(bsdName) + " error  plugin: " + hex8(c.plugin) +
           " query: " + hex8(c.query) + " ident: " + hex8(c.identify) + " data: " + hex8(c.data) + " ";
}

std::string errorLogFailureMessage(std::string_view bsdName, IOReturn status) {
    return "readNVMe bsd: " + std::string(bsdName) +
           " unable to read error log page 1  error: " + hex8(status);
}

bool isInterfaceQueryStatus(IOReturn status) {
    return (status & 0xFFFF0000u) == 0x80000000u;
}

tsNVMe::tsNVMe(platform::Registry& registry, platform::DrivePlugins& plugins)
    : registry_(registry), plugins_(plugins) {}

Dictionary tsNVMe::readNVMe_bsd(std::string_view bsdName) const {
    return read(bsdName).values;
}

namespace {

// Locate: the whole-disk media object, then two levels up to the controller's block storage
// device; each lower object is released as soon as its parent is known. Nothing when a level
// is missing.
ScopedObject locateController(platform::Registry& registry, std::string_view bsdName) {
    const RegistryObject media = registry.getMatchingService(platform::wholeDiskMatching(bsdName));
    if (media == platform::kNoObject) return ScopedObject(registry, platform::kNoObject);
    const RegistryObject driver = registry.getParentEntry(media);
    registry.release(media);
    if (driver == platform::kNoObject) return ScopedObject(registry, platform::kNoObject);
    ScopedObject device(registry, registry.getParentEntry(driver));
    registry.release(driver);
    return device;
}

// What the controller answered, undecoded. The buffers start zero-filled.
struct NvmeBuffers {
    platform::NvmeIdentifyBuffer identify{};
    platform::Sector health{};
    platform::Sector slotLog{};
    std::vector<std::uint8_t> errorLog;  // empty when no entries were asked for
    IOReturn errorLogStatus = platform::kIOReturnSuccess;
};

// Read, the required part: plug-in and interface (one platform call), identify, health; the
// first failure stops the sequence and is kept in the codes.
NvmeSequenceCodes readIdentifyAndHealth(platform::DrivePlugins& plugins, RegistryObject device,
                                        std::unique_ptr<platform::NvmeSmartInterface>& smart,
                                        NvmeBuffers& buffers) {
    NvmeSequenceCodes codes;
    if (IOReturn status = plugins.openNvmeSmart(device, smart); status != platform::kIOReturnSuccess) {
        (isInterfaceQueryStatus(status) ? codes.query : codes.plugin) = status;
        smart.reset();
    } else if (!smart) {
        codes.query = kE_NOINTERFACE;
    } else if (IOReturn s = smart->GetIdentifyData(buffers.identify, kControllerNamespace);
               s != platform::kIOReturnSuccess) {
        codes.identify = s;
    } else if (IOReturn s2 = smart->SMARTReadData(buffers.health); s2 != platform::kIOReturnSuccess) {
        codes.data = s2;
    }
    return codes;
}

// Read, the optional logs. The slot log's status is ignored: a failed read counts as a zeroed
// log even if the platform wrote part of the buffer before failing. Of the error log exactly
// "elpe" entries are asked for (not elpe + 1).
void readLogs(platform::NvmeSmartInterface& smart, std::uint8_t elpe, NvmeBuffers& buffers) {
    if (smart.GetLogPage(buffers.slotLog.data(), kFirmwareSlotLogPage, kFirmwareSlotLogDoubleWords) !=
        platform::kIOReturnSuccess)
        buffers.slotLog.fill(0);
    if (elpe == 0) return;
    buffers.errorLog.assign(kErrorLogBufferSize, 0);
    buffers.errorLogStatus =
        smart.GetLogPage(buffers.errorLog.data(), kErrorLogPage, errorLogDoubleWords(elpe));
}

}  // namespace

NvmeReading tsNVMe::read(std::string_view bsdName) const {
    NvmeReading reading;
    Dictionary& result = reading.values;

    const ScopedObject device = locateController(registry_, bsdName);
    if (!device) return reading;
    // Presence, not value, of "NVMe SMART Capable" decides.
    const Dictionary properties = registry_.properties(device.get());
    if (!find(properties, keys::kNvmeSmartCapable)) return reading;

    // From here on the result holds at least the registry keys, even if a read below fails.
    addRegistryKeys(result, properties);
    reading.outcome = NvmeReadOutcome::SequenceFailed;

    // Declared after `device`, so the interface is released before the device.
    std::unique_ptr<platform::NvmeSmartInterface> smart;
    NvmeBuffers buffers;
    reading.codes = readIdentifyAndHealth(plugins_, device.get(), smart, buffers);
    if (reading.codes.failed()) {
        tsLog::entry(sequenceFailureMessage(bsdName, reading.codes));
        return reading;
    }
    const NvmeIdentify id = decodeIdentify(buffers.identify);
    readLogs(*smart, id.elpe, buffers);

    // Decode and render, in the dictionary's order of keys.
    addIdentifyKeys(result, id, smart->version(), smart->revision());
    addHealthKeys(result, decodeHealth(buffers.health));
    put(result, keys::kPowerStates, Value(powerStates(buffers.identify, id.npss)));
    addFirmwareSlotKeys(result, buffers.slotLog, id.frmw, id.fr);
    Array errors;
    if (id.elpe != 0) {
        if (buffers.errorLogStatus != platform::kIOReturnSuccess) {
            reading.errorLogStatus = buffers.errorLogStatus;
            tsLog::entry(errorLogFailureMessage(bsdName, buffers.errorLogStatus));
        } else {
            errors = errorLogEntries(buffers.errorLog, id.elpe);
        }
    }
    put(result, keys::kErrorLog, Value(std::move(errors)));
    // The attribute table, built from the health keys already in the result.
    put(result, keys::kVsaDict, Value(nvmeAttributeTable(result)));

    // `smart` (interface and plug-in) and then `device` are released on the way out.
    reading.outcome = NvmeReadOutcome::Complete;
    return reading;
}

}  // namespace kelvane::driveaccess
