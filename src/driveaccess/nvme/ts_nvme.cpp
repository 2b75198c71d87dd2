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

NvmeReading tsNVMe::read(std::string_view bsdName) const {
    // The buffers are value-initialised, that is zero-filled.
    NvmeReading reading;
    Dictionary& result = reading.values;
    platform::NvmeIdentifyBuffer identify{};
    platform::Sector health{};

    // The whole-disk media object, then two levels up to the controller's block storage
    // device; each lower object is released as soon as its parent is known.
    const RegistryObject media = registry_.getMatchingService(
        platform::propertyMatching(Dictionary{{"BSD Name", Value(bsdName)}, {"Whole", Value(true)}}));
    if (media == platform::kNoObject) return reading;
    const RegistryObject driver = registry_.getParentEntry(media);
    registry_.release(media);
    if (driver == platform::kNoObject) return reading;
    const ScopedObject device(registry_, registry_.getParentEntry(driver));
    registry_.release(driver);
    if (!device) return reading;

    // Presence, not value, of "NVMe SMART Capable" decides.
    const Dictionary properties = registry_.properties(device.get());
    if (!find(properties, keys::kNvmeSmartCapable)) return reading;

    // From here on the result holds at least the registry keys, even if a read below fails.
    addRegistryKeys(result, properties);
    reading.outcome = NvmeReadOutcome::SequenceFailed;

    // Plug-in and interface (one platform call), identify, health; the first failure stops the
    // sequence. Declared after `device`, so the interface is released before the device.
    std::unique_ptr<platform::NvmeSmartInterface> smart;
    NvmeSequenceCodes& codes = reading.codes;
    if (IOReturn status = plugins_.openNvmeSmart(device.get(), smart); status != platform::kIOReturnSuccess) {
        (isInterfaceQueryStatus(status) ? codes.query : codes.plugin) = status;
        smart.reset();
    } else if (!smart) {
        codes.query = kE_NOINTERFACE;
    } else if (IOReturn s = smart->GetIdentifyData(identify, kControllerNamespace);
               s != platform::kIOReturnSuccess) {
        codes.identify = s;
    } else if (IOReturn s2 = smart->SMARTReadData(health); s2 != platform::kIOReturnSuccess) {
        codes.data = s2;
    }
    if (codes.failed()) {
        tsLog::entry(sequenceFailureMessage(bsdName, codes));
        return reading;
    }

    // Identify and health keys.
    const NvmeIdentify id = decodeIdentify(identify);
    addIdentifyKeys(result, id, smart->version(), smart->revision());
    addHealthKeys(result, decodeHealth(health));

    // Power states.
    put(result, keys::kPowerStates, Value(powerStates(identify, id.npss)));

    // Firmware slots: the slot log's status is ignored. A failed read counts as a zeroed log even
    // if the platform wrote part of the buffer before failing.
    platform::Sector slotLog{};
    if (smart->GetLogPage(slotLog.data(), kFirmwareSlotLogPage, kFirmwareSlotLogDoubleWords) !=
        platform::kIOReturnSuccess)
        slotLog.fill(0);
    addFirmwareSlotKeys(result, slotLog, id.frmw, id.fr);

    // Error log: exactly "elpe" entries are asked for (not elpe + 1).
    Array errors;
    if (id.elpe != 0) {
        std::vector<std::uint8_t> errorLog(kErrorLogBufferSize, 0);
        const IOReturn status =
            smart->GetLogPage(errorLog.data(), kErrorLogPage, errorLogDoubleWords(id.elpe));
        if (status != platform::kIOReturnSuccess) {
            reading.errorLogStatus = status;
            tsLog::entry(errorLogFailureMessage(bsdName, status));
        } else {
            errors = errorLogEntries(errorLog, id.elpe);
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
