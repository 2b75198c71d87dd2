// Starting, following and ending a self-test. See ts_smart.h for the rules of
// serialisation and for what a tick reports when the drive gives no polling time.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"
#include "driveaccess/ata/capabilities.h"
#include "driveaccess/ata/smart_logs.h"
#include "driveaccess/ata/ts_smart_impl.h"

namespace kelvane::driveaccess {

using platform::IOReturn;
using platform::kIOReturnSuccess;

namespace {
constexpr auto kTickPeriod = std::chrono::seconds(1);
constexpr auto kTickLeeway = std::chrono::milliseconds(1);
constexpr const char* kEndOfTestNote = "endoftest";
constexpr auto kLongestFollow = std::chrono::hours(72);

// The drive's own estimate from byte 363: percent done, from the remaining tenths in its low
// four bits; nothing when those hold more than nine tenths.
std::optional<int> percentDone(std::uint8_t status) {
    const int remainingTenths = status & 0x0F;
    if (remainingTenths > 9) return std::nullopt;
    return 100 - 10 * remainingTenths;
}

std::string statusText(std::uint8_t status) {
    const auto name = selfTestStatusName(status >> 4);
    const auto percent = percentDone(status);
    return percent ? detail::format("%s %d%%", name.c_str(), *percent) : name;
}
}  // namespace

std::chrono::seconds selfTestFollowLimit(unsigned pollingMinutes) {
    const std::chrono::seconds limit = std::chrono::minutes(2ull * pollingMinutes + 10);
    return std::min<std::chrono::seconds>(limit, kLongestFollow);
}

IOReturn tsSMART::startTest(const std::string& testName) {
    namespace k = keys;
    auto& s = *impl_;
    std::lock_guard lock(s.mutex);
    if (!s.dispatcher) return platform::kIOReturnUnsupported;
    if (s.testState != Impl::TestState::Idle) return kIOReturnBusy;

    // 1. Open on the BSD name the caller put under "bsdName".
    if (IOReturn status = s.openLocked(stringAt(s.driveProperties, k::kBsdName)); status != kIOReturnSuccess)
        return status;

    // 2. Expected duration, from the SMART data of the last read (not read again here).
    bool extended = testName == "Extended";
    unsigned minutes = extended ? extendedPollingMinutes(s.smartData) : s.smartData[372];

    // 3. Start it; the statuses are not examined (a failed start shows in byte 363).
    s.sif->SMARTEnableDisableOperations(true);
    s.sif->SMARTExecuteOffLineImmediate(extended);

    // 4. Progress state.
    detail::set(s.driveProperties, k::kTip, Value(true));
    s.elapsedSeconds = 0;
    s.durationSeconds = minutes * 60.0;
    s.followLimitSeconds = static_cast<double>(selfTestFollowLimit(minutes).count());
    s.testState = Impl::TestState::Testing;

    // 5. The one-second tick on the main queue, first firing at once. start() never runs the
    // handler on this thread, so holding the lock here is safe.
    s.timer = std::make_shared<dispatch::TimerSource>(*s.dispatcher);
    std::weak_ptr<Impl> weak = s.shared_from_this();
    s.timer->start(s.dispatcher->mainQueue(), dispatch::Duration::zero(), kTickPeriod, kTickLeeway, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    return kIOReturnSuccess;
}

void tsSMART::abortSelftest() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->testState != Impl::TestState::Testing) return;  // nothing running, or ending already
        impl_->testState = Impl::TestState::Finishing;
    }
    // No command goes to the drive: its test carries on; only the polling stops.
    impl_->finish();
}

void tsSMART::Impl::tick() {
    namespace k = keys;
    bool ended = false;
    std::function<void(const Dictionary&)> observer;
    Dictionary snapshot;
    {
        std::lock_guard lock(mutex);
        if (testState != TestState::Testing) return;  // a firing that was queued before the end
        elapsedSeconds += 1;
        sif->SMARTReadData(smartData);  // status not examined: byte 363 tells
        std::uint8_t status = smartData[363];
        detail::set(driveProperties, k::kTestStatus, Value(statusText(status)));
        detail::set(driveProperties, k::kTestElapsed, Value(elapsedSeconds));
        if (durationSeconds > 0) {
            detail::set(driveProperties, k::kTestRemaining, Value(durationSeconds - elapsedSeconds));
            detail::set(driveProperties, k::kTestProgress,
                        Value(std::min(elapsedSeconds * 100.0 / durationSeconds, 100.0)));
        } else {
            driveProperties.erase(std::string(k::kTestRemaining));
            detail::set(driveProperties, k::kTestProgress,
                        Value(static_cast<double>(percentDone(status).value_or(0))));
        }
        if ((status >> 4) < 15) {
            ended = true;
        } else if (elapsedSeconds >= followLimitSeconds) {
            detail::set(driveProperties, k::kTestStatus, Value(std::string(kSelfTestDidNotFinish)));
            ended = true;
        }
        if (ended) testState = TestState::Finishing;
        observer = tickObserver;
        if (observer) snapshot = driveProperties;
    }
    if (observer) observer(snapshot);
    if (ended) finish();
}

void tsSMART::Impl::finish() {
    std::shared_ptr<dispatch::TimerSource> t;
    {
        std::lock_guard lock(mutex);
        t = timer;
    }
    if (t) t->cancel();
    std::weak_ptr<Impl> weak = shared_from_this();
    dispatcher->mainQueue()->async([weak] {
        if (auto self = weak.lock()) self->endHandler();
    });
}

void tsSMART::Impl::endHandler() {
    namespace k = keys;
    std::shared_ptr<SelfTestDelegate> told;
    std::shared_ptr<dispatch::TimerSource> t;
    {
        std::lock_guard lock(mutex);
        if (testState != TestState::Finishing) return;
        if (sif) {
            // A failed log read keeps the previous log keys.
            if (sif->SMARTReadLogAtAddress(6, testLog.data(), static_cast<std::uint32_t>(testLog.size())) ==
                kIOReturnSuccess)
                merge(driveProperties, selftestLog(testLog));
            sif->SMARTEnableDisableOperations(false);
        }
        detail::set(driveProperties, k::kTip, Value(false));
        closeLocked();
        testState = TestState::Idle;
        t = std::move(timer);
        told = delegate.lock();
    }
    t.reset();
    if (told) told->endOfTest(kEndOfTestNote);
}

}  // namespace kelvane::driveaccess
