#pragma once
// tsSMART, the access object for the SMART data of ATA drives, one drive per call. It finds a
// drive's SMART-capable registry node from its BSD name, opens the ATA SMART interface on it,
// reads IDENTIFY, SMART data, thresholds and logs, and merges the decoders' dictionaries
// (IDENTIFY, attributes, capabilities, logs) into the ATA SMART data dictionary. It also starts
// and follows a self-test.
//
// Concurrency. Rather than leave serialisation to every caller, the object serialises itself.
// One mutex guards the connection, the six sector buffers and driveProperties, and is
// held for the whole of every operation (a top-level read, a self-test start, a tick, the end
// of a test), so one instance may serve the drive queue, the main thread and IPC threads at once.
// While a self-test runs (from a successful startTest until its end handler has finished) the
// object belongs to the test:
//   - readSATAbsd refuses without touching any drive: it returns an empty dictionary and the
//     status kIOReturnBusy, and leaves driveProperties (with the test's progress keys) alone;
//   - openSMARTInterface refuses with kIOReturnBusy and closeSMARTInterface does nothing;
//   - a second startTest returns kIOReturnBusy.
// Refusing rather than waiting keeps the main queue free: ticks run there, and a read that
// waited for an hours-long extended test would stall its queue for as long.
//
// Self-test ticks and the end handler run on the dispatcher's main queue. abortSelftest may be
// called from any thread, and with no test running it does nothing. The delegate is told
// endOfTest("endoftest") exactly once per test, on the main queue, after the connection was
// closed and outside the lock (so it may start a read at once).
//
// A polling time of 0 minutes (a drive that reports none): a tick then reports "test_status"
// and "test_elapsed" as usual, takes "test_progress" from the drive's own estimate
// (100 − 10 × remaining tenths of byte 363, within 0–100) and leaves "test_remaining" out,
// since there is no expected duration to count down from. "test_progress" never passes 100,
// even for a test that overruns its polling time. Byte 363 counts the remaining tenths in its low
// four bits; a value above nine (0xFF from a confused bridge) gives no percentage at all.
//
// A test is followed for at most selfTestFollowLimit(polling time). When the limit passes,
// polling stops as with abortSelftest, "test_status" becomes kSelfTestDidNotFinish, and the
// delegate is told as at any end: a drive that reports an absurd polling time (the field
// allows 45 days) or a status stuck at "in progress" must not be polled for months.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "drivedb/drive_lookup.h"
#include "foundation/value.h"
#include "platform/drive_plugins.h"
#include "platform/io_return.h"
#include "platform/registry.h"

namespace kelvane::dispatch {
class Dispatcher;
}

namespace kelvane::driveaccess {

// Twice the polling time plus ten minutes, but never more than three days (the longest
// extended test of today's largest disks is about a day).
std::chrono::seconds selfTestFollowLimit(unsigned pollingMinutes);
inline constexpr std::string_view kSelfTestDidNotFinish = "Did Not Finish";

// kIOReturnBusy: the reader is taken by a running self-test.
inline constexpr platform::IOReturn kIOReturnBusy = 0xE00002D5;

// The models whose IDENTIFY the top-level read skips when isOSX1013 holds.
bool skipsIdentifyOnOSX1013(std::string_view model);

// True when a "ProductVersion" text compares not less than "10.13" in a numeric,
// case-insensitive comparison; "" (missing file or key) gives false.
bool isOSX1013FromProductVersion(std::string_view productVersion);

// Receives the end of a self-test.
class SelfTestDelegate {
  public:
    virtual ~SelfTestDelegate() = default;
    virtual void endOfTest(const std::string& note) = 0;
};

class tsSMART {
  public:
    // dispatcher: the main queue and timers for self-tests; without one startTest returns
    // kIOReturnUnsupported. Every service must outlive the object.
    tsSMART(platform::Registry& registry, platform::DrivePlugins& plugins, drivedb::DriveLookup& database,
            bool isOSX1013, dispatch::Dispatcher* dispatcher = nullptr);
    ~tsSMART();  // cancels a running test without telling the delegate; closes the connection
    tsSMART(const tsSMART&) = delete;
    tsSMART& operator=(const tsSMART&) = delete;

    // openSMARTInterface returns 0 with the connection open, else the failure status
    // (0xE00002C0 when no ancestor one to five levels above the media is "SMART Capable").
    platform::IOReturn openSMARTInterface(const std::string& bsdName);
    void closeSMARTInterface();

    // `readSATAbsd:model:fw:`: the ATA SMART data dictionary (empty when the drive yields no
    // data). Returns a copy of the object's driveProperties as the read left them. status, when
    // given, receives 0 when the drive was read, the failure of opening or enabling it, or
    // kIOReturnBusy when a self-test owns the reader.
    Dictionary readSATAbsd(const std::string& bsdName, const std::optional<std::string>& model,
                           const std::optional<std::string>& firmware, platform::IOReturn* status = nullptr);

    // CHECK POWER MODE on the drive and nothing else: the count register it answered with, or
    // nothing when it cannot be known (no SMART access, a connection that cannot ask, a failed
    // command, a running self-test: status says which). The drive never leaves its power mode.
    std::optional<std::uint8_t> checkPowerMode(const std::string& bsdName,
                                               platform::IOReturn* status = nullptr);

    // Plain accessors (copies, under the lock).
    Dictionary driveProperties() const;
    void setDriveProperties(Dictionary properties);
    void setDriveProperty(std::string_view key, Value value);  // e.g. "bsdName" before startTest
    std::weak_ptr<SelfTestDelegate> delegate() const;
    void setDelegate(std::weak_ptr<SelfTestDelegate> delegate);

    // startTest returns 0 when the test was started, the failure of opening the
    // connection, kIOReturnBusy while a test runs, kIOReturnUnsupported without a dispatcher.
    platform::IOReturn startTest(const std::string& testName);
    void abortSelftest();
    bool testInProgress() const;  // from a successful startTest until the end handler finished

    // Called on the main queue after every tick with driveProperties as the tick left them
    // (an extra hook for progress displays such as kelvane-probe's; the agent does not use it).
    void setTickObserver(std::function<void(const Dictionary&)> observer);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kelvane::driveaccess
