#pragma once
// tsSMART's state, shared by the read (ts_smart.cpp) and the self-test (ts_smart_selftest.cpp).
// Every field is guarded by `mutex`; see ts_smart.h for the rules.

#include <memory>
#include <mutex>

#include "driveaccess/ata/ts_smart.h"
#include "foundation/dispatch/dispatch.h"

namespace kelvane::driveaccess {

struct tsSMART::Impl : std::enable_shared_from_this<tsSMART::Impl> {
    enum class TestState { Idle, Testing, Finishing };

    Impl(platform::Registry& r, platform::DrivePlugins& p, drivedb::DriveLookup& d, bool osx1013,
         dispatch::Dispatcher* disp)
        : registry(r), plugins(p), database(d), isOSX1013(osx1013), dispatcher(disp) {}

    platform::Registry& registry;
    platform::DrivePlugins& plugins;
    drivedb::DriveLookup& database;
    const bool isOSX1013;
    dispatch::Dispatcher* const dispatcher;

    mutable std::mutex mutex;
    // The connection: the interface (the plug-in's `pif` and `sif` in one) and its node.
    std::unique_ptr<platform::AtaSmartInterface> sif;
    platform::RegistryObject smartService = platform::kNoObject;
    // The six sector buffers; each sub-read fills its own, the decoders read them.
    platform::Sector identity{}, smartData{}, smartThresh{}, testLog{}, errorLog{}, logDirectory{};
    Dictionary driveProperties;
    std::weak_ptr<SelfTestDelegate> delegate;

    // A running self-test.
    TestState testState = TestState::Idle;
    std::shared_ptr<dispatch::TimerSource> timer;  // shared: finish() cancels it outside the lock
    double elapsedSeconds = 0;
    double durationSeconds = 0;
    double followLimitSeconds = 0;
    std::function<void(const Dictionary&)> tickObserver;

    platform::IOReturn openLocked(const std::string& bsdName);
    void closeLocked();
    void readLocked(std::optional<std::string> model, std::optional<std::string> firmware);

    // Self-test steps, each on the main queue.
    void tick();
    // Posts the end handler; called by whoever moved the state from Testing to Finishing.
    void finish();
    void endHandler();
};

}  // namespace kelvane::driveaccess
