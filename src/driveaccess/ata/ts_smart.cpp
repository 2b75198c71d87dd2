/*
 * Finds the SMART-capable registry node above a drive's media, opens the ATA SMART interface on
 * it, and reads IDENTIFY, the SMART status, SMART data, thresholds and logs 0, 1 and 6, merging
 * each decoder's dictionary into the shared driveProperties. Every public tsSMART method here
 * takes the Impl mutex for the whole call. The calls that touch the drive refuse with
 * kIOReturnBusy while testState is not Idle. A read follows a fixed order: openLocked, enabling
 * SMART operations, readLocked, disabling them, then closeLocked, so no connection outlives the
 * call.
 */
#include "driveaccess/ata/ts_smart.h"

#include <cctype>

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"
#include "driveaccess/ata/attributes.h"
#include "driveaccess/ata/capabilities.h"
#include "driveaccess/ata/identify.h"
#include "driveaccess/ata/smart_logs.h"
#include "driveaccess/ata/ts_smart_impl.h"
#include "foundation/text/compare.h"
#include "platform/registry_keys.h"

namespace kelvane::driveaccess {

using platform::IOReturn;
using platform::kIOReturnSuccess;
using platform::kNoObject;

namespace {

// The inclusive upper bound of the ancestor walk in openLocked.
constexpr int kSmartCapableSearchDepth = 5;

// Gives nullopt for a missing key or a non-string value, so readLocked can replace the caller's
// model or firmware with nothing.
std::optional<std::string> textAt(const Dictionary& d, std::string_view key) {
    auto v = find(d, key);
    return v && v->string() ? std::optional<std::string>(*v->string()) : std::nullopt;
}

}  // namespace

// Exact matches only, spaces and case included; readLocked asks only when isOSX1013 is set and a
// model was given.
bool skipsIdentifyOnOSX1013(std::string_view model) {
    return model == "LaCie   2big v2 THB USB3 Raid 0" || model == "LaCie   2big v2 THB USB3 Raid 1" ||
           model == "ST3000DM001-1ER166" || model == "ST4000DX002-1H2178";
}

// The numeric option compares digit runs as numbers, so "10.9" counts as less than "10.13" while
// "11" does not.
bool isOSX1013FromProductVersion(std::string_view productVersion) {
    const text::CompareOptions versionOrder{.caseInsensitive = true, .numeric = true};
    return text::compare(productVersion, "10.13", versionOrder) != std::weak_ordering::less;
}

// ---- connection -------------------------------------------------------------------------

IOReturn tsSMART::Impl::openLocked(const std::string& bsdName) {
    closeLocked();  // a connection left open would leak its node
    auto media = registry.getMatchingService(platform::mediaNamedMatching(bsdName));
    smartService = kNoObject;
    if (media != kNoObject) {
        // Ancestors one to five levels up; the media node itself is never asked.
        auto current = media;
        for (int level = 1; level <= kSmartCapableSearchDepth; ++level) {
            // Ownership moves one level up on each step: the node we came from is released as soon
            // as its parent is known.
            auto parent = registry.getParentEntry(current);
            registry.release(current);
            current = kNoObject;
            // The walk reached the registry root before depth five.
            if (parent == kNoObject) break;
            if (registry.property(parent, platform::reg::kSMARTCapable)) {
                // This node is kept unreleased as the connection's node until closeLocked.
                smartService = parent;
                break;
            }
            // Not capable: it becomes current, so the next step or the check after the loop
            // releases it.
            current = parent;
        }
        // Only reached with a node still held when the walk ran all five levels without a match.
        if (current != kNoObject) registry.release(current);
    }
    if (smartService == kNoObject) return platform::kIOReturnNoDevice;

    std::unique_ptr<platform::AtaSmartInterface> opened;
    IOReturn status = plugins.openAtaSmart(smartService, opened);
    // A success that yields no interface counts as an error, so sif is never null after a
    // successful open.
    if (status == kIOReturnSuccess && !opened) status = platform::kIOReturnError;
    if (status != kIOReturnSuccess) {
        // On failure nothing stays held and sif keeps its reset state.
        registry.release(smartService);
        smartService = kNoObject;
        return status;
    }
    sif = std::move(opened);
    return kIOReturnSuccess;
}

void tsSMART::Impl::closeLocked() {
    // The interface goes before the node it was opened on.
    sif.reset();  // the interface's Release
    if (smartService != kNoObject) {
        registry.release(smartService);
        smartService = kNoObject;
    }
}

// ---- the top-level read: IDENTIFY, status, SMART data, thresholds and logs ---------------

void tsSMART::Impl::readLocked(std::optional<std::string> model, std::optional<std::string> firmware) {
    namespace k = keys;
    // readSATAbsd clears this dictionary before opening, so every key comes from this read.
    auto& props = driveProperties;

    // IDENTIFY, with the integrity test; its model and firmware replace the caller's.
    bool skipIdentify = isOSX1013 && model && skipsIdentifyOnOSX1013(*model);
    // The integrity test runs only after a successful IDENTIFY read; if either fails, the caller's
    // model and firmware are kept.
    if (!skipIdentify &&
        sif->GetATAIdentifyData(identity.data(), static_cast<std::uint32_t>(identity.size()), nullptr) ==
            kIOReturnSuccess &&
        identifyPassesIntegrity(identity)) {
        auto identify = identifyDevice(identity);
        model = textAt(identify, k::kDeviceModel);
        firmware = textAt(identify, k::kFirmwareVersion);
        merge(props, identify);
    }

    // RETURN STATUS.
    std::uint8_t exceeded = 0;
    // kDrvStatus is set only when the command succeeds; otherwise the key stays absent.
    if (sif->SMARTReturnStatus(exceeded) == kIOReturnSuccess)
        detail::set(props, k::kDrvStatus, Value::u8(exceeded));

    // READ DATA, its revision and its validation.
    if (sif->SMARTReadData(smartData) != kIOReturnSuccess) return;
    // Little-endian revision in bytes 0–1; a revision of 0 or above 99 is refused without asking
    // the drive to validate.
    std::uint16_t revision = detail::le16(smartData, 0);
    bool usable =
        revision >= 1 && revision <= 99 && sif->SMARTValidateReadData(smartData) == kIOReturnSuccess;
    if (!usable) {
        // Zeroing makes capabilities decode a blank sector, and a later startTest reads zero
        // polling minutes from it.
        smartData.fill(0);
        merge(props, capabilities(smartData, props));
        detail::set(props, k::kHealth, Value::i32(0));
        return;
    }

    // Thresholds (status ignored), capabilities, attributes, health, logs 0, 1 and 6.
    sif->SMARTReadDataThresholds(smartThresh);
    merge(props, capabilities(smartData, props));
    merge(props, attributesModel(smartData, smartThresh, database, model, firmware));
    // Health is 5 only when kVsaStatus is present and true, otherwise 1.
    bool flagged = find(props, k::kVsaStatus) && find(props, k::kVsaStatus)->toBool();
    detail::set(props, k::kHealth, Value::i32(flagged ? 5 : 1));
    // Each log is merged only when its read succeeds; a failed read just leaves that log's keys
    // out.
    if (sif->SMARTReadLogAtAddress(0, logDirectory.data(), static_cast<std::uint32_t>(logDirectory.size())) ==
        kIOReturnSuccess)
        merge(props, smartLogs(logDirectory));
    if (sif->SMARTReadLogAtAddress(1, errorLog.data(), static_cast<std::uint32_t>(errorLog.size())) ==
        kIOReturnSuccess)
        merge(props, driveaccess::errorLog(errorLog));
    if (sif->SMARTReadLogAtAddress(6, testLog.data(), static_cast<std::uint32_t>(testLog.size())) ==
        kIOReturnSuccess)
        merge(props, selftestLog(testLog));
}

// ---- tsSMART ----------------------------------------------------------------------------

tsSMART::tsSMART(platform::Registry& registry, platform::DrivePlugins& plugins,
                 drivedb::DriveLookup& database, bool isOSX1013, dispatch::Dispatcher* dispatcher)
    : impl_(std::make_shared<Impl>(registry, plugins, database, isOSX1013, dispatcher)) {}

// Idle makes any queued tick or end handler return at its state check; the moved-out timer is
// destroyed at the end of the body, after the lock is released.
tsSMART::~tsSMART() {
    std::shared_ptr<dispatch::TimerSource> timer;
    {
        std::lock_guard lock(impl_->mutex);
        timer = std::move(impl_->timer);
        impl_->testState = Impl::TestState::Idle;
        impl_->closeLocked();
    }
    // Destroying the timer cancels it; firings and end handlers already queued find the
    // object gone (they hold it weakly) and do nothing.
}

IOReturn tsSMART::openSMARTInterface(const std::string& bsdName) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->testState != Impl::TestState::Idle) return kIOReturnBusy;
    return impl_->openLocked(bsdName);
}

void tsSMART::closeSMARTInterface() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->testState != Impl::TestState::Idle) return;  // the running test owns the connection
    impl_->closeLocked();
}

// Opens, asks and closes in one locked call, so the connection is never left open.
std::optional<std::uint8_t> tsSMART::checkPowerMode(const std::string& bsdName, IOReturn* status) {
    auto report = [&](IOReturn s) {
        if (status) *status = s;
    };
    std::lock_guard lock(impl_->mutex);
    if (impl_->testState != Impl::TestState::Idle) {
        report(kIOReturnBusy);
        return std::nullopt;
    }
    if (IOReturn s = impl_->openLocked(bsdName); s != kIOReturnSuccess) {
        report(s);
        return std::nullopt;
    }
    std::uint8_t mode = 0;
    const IOReturn s = impl_->sif->CheckPowerMode(mode);
    // Closed before the status is examined, so a failed command still releases the connection.
    impl_->closeLocked();
    report(s);
    if (s != kIOReturnSuccess) return std::nullopt;
    return mode;
}

Dictionary tsSMART::readSATAbsd(const std::string& bsdName, const std::optional<std::string>& model,
                                const std::optional<std::string>& firmware, IOReturn* status) {
    auto report = [&](IOReturn s) {
        if (status) *status = s;
    };
    std::lock_guard lock(impl_->mutex);
    if (impl_->testState != Impl::TestState::Idle) {
        report(kIOReturnBusy);
        return {};
    }
    // Cleared first, so a failed open or enable returns an empty dictionary.
    impl_->driveProperties.clear();
    if (IOReturn s = impl_->openLocked(bsdName); s != kIOReturnSuccess) {
        report(s);
        return impl_->driveProperties;
    }
    if (IOReturn s = impl_->sif->SMARTEnableDisableOperations(true); s != kIOReturnSuccess) {
        impl_->closeLocked();
        report(s);
        return impl_->driveProperties;
    }
    impl_->readLocked(model, firmware);
    // Its status is ignored; success is reported even when readLocked stopped early because SMART
    // data could not be read.
    impl_->sif->SMARTEnableDisableOperations(false);
    impl_->closeLocked();
    report(kIOReturnSuccess);
    return impl_->driveProperties;
}

Dictionary tsSMART::driveProperties() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->driveProperties;
}

void tsSMART::setDriveProperties(Dictionary properties) {
    std::lock_guard lock(impl_->mutex);
    impl_->driveProperties = std::move(properties);
}

void tsSMART::setDriveProperty(std::string_view key, Value value) {
    std::lock_guard lock(impl_->mutex);
    detail::set(impl_->driveProperties, key, std::move(value));
}

std::weak_ptr<SelfTestDelegate> tsSMART::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate;
}

void tsSMART::setDelegate(std::weak_ptr<SelfTestDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}

// Also true while Finishing, until the end handler sets Idle.
bool tsSMART::testInProgress() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->testState != Impl::TestState::Idle;
}

// tick copies the observer under the lock and calls it outside the lock with a snapshot.
void tsSMART::setTickObserver(std::function<void(const Dictionary&)> observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->tickObserver = std::move(observer);
}

}  // namespace kelvane::driveaccess
