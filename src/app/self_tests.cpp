/*
 * Talks to the privileged helper over the system bus to read a drive's logs and to start or abort
 * its self-tests. Bus replies are handed to this object's thread with a queued invokeMethod before
 * logsRead or answered is emitted. After start succeeds, follow records the disk and starts a poll
 * timer, whose reads go through readLogs and took. took keeps polling until its rules judge the
 * test over or a read fails. Only one disk is followed at a time.
 */
#include "app/self_tests.h"

#include <cstdio>

#include <QMetaObject>

#include "agent/drive_record_keys.h"
#include "platform/io_return.h"

namespace kelvane::app {

namespace {

using namespace std::chrono_literals;

const platform::dbus::BusAddress kHelper{"com.tessaro.KelvaneHelper", "/com/tessaro/KelvaneHelper",
                                         "com.tessaro.KelvaneHelper1"};
constexpr auto kVersionTimeout = 5s;
// Long enough for a person to type a password into polkit's dialog.
constexpr auto kAuthorizationTimeout = 300s;
constexpr auto kReadTimeout = 60s;
constexpr auto kPollInterval = 3s;
// A drive may take a moment to report a test it was told to start; after this many reads
// without one, the test is taken as over (a drive that refused it, or a test that was very short).
constexpr int kQuietReadsBeforeGivingUp = 3;

std::string hex(std::uint64_t status) {
    char text[24];
    // For example, status 5 prints as "0x00000005".
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(status));
    return text;
}

}  // namespace

std::optional<std::uint64_t> helperStatus(const platform::dbus::BusResult& result) {
    if (!result.ok() || result.values.empty()) return std::nullopt;
    // The helper's status is its first reply value; selfTestOutcome and ask treat 0 as success.
    return result.values[0].toUInt64(1);
}

std::string selfTestOutcome(const platform::dbus::BusResult& result, const std::string& whenDone,
                            bool abort) {
    // Access denial is checked first, so it gets its own sentence rather than the generic helper
    // error.
    if (result.errorName == "org.freedesktop.DBus.Error.AccessDenied")
        return "Not allowed: self-tests need an administrator's password.";
    const auto status = helperStatus(result);
    if (!status) return "The helper did not do it: " + result.errorMessage;
    if (*status == 0) return whenDone;
    // Unsupported gets its own sentence only for an abort. For a start, it is reported as a
    // refusal with its code.
    if (*status == platform::kIOReturnUnsupported && abort)
        return "This drive cannot be told to stop a self-test: it ends the test by itself.";
    return "The drive refused (status " + hex(*status) + ").";
}

SelfTests::SelfTests(std::unique_ptr<platform::dbus::BusConnection> systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, [this] {
        // No read starts while one for the followed disk is pending, so slow replies do not pile
        // up.
        if (!followed_.disk.empty() && !followed_.readPending) readLogs(followed_.disk, followed_.nvme);
    });
}

// The bus thread ends before anything its callbacks touch.
SelfTests::~SelfTests() {
    bus_.reset();
}

bool SelfTests::helperAnswers() {
    // The Version probe runs once and its answer is cached for the object's life. A helper that
    // starts answering later is not seen.
    if (!helperAnswers_)
        helperAnswers_ = bus_ && bus_->callAndWait(kHelper, "Version", {}, kVersionTimeout).ok();
    return *helperAnswers_;
}

std::string SelfTests::unavailableReason(const Dictionary& record) {
    const Value* attributes = find(record, agent::record::kVsaDict);
    // Checks run in order (SMART data, then a bus, then the helper), so the first missing piece is
    // the reason given.
    if (!attributes || !attributes->dictionary() || attributes->dictionary()->empty())
        return "This drive reports no SMART data, so it cannot run a self-test.";
    if (!bus_) return "There is no system bus to reach Kelvane's privileged helper.";
    if (!helperAnswers())
        return "Self-tests need Kelvane's privileged helper (kelvane-helper), which is not installed or does "
               "not answer.";
    return "";
}

std::string SelfTests::logsUnavailableReason(const Dictionary& record) {
    const Value* attributes = find(record, agent::record::kVsaDict);
    if (!attributes || !attributes->dictionary() || attributes->dictionary()->empty())
        return "This drive reports no SMART data.";
    if (!bus_ || !helperAnswers())
        return "The drive's logs are read through Kelvane's helper, which does not answer.";
    return "";
}

void SelfTests::setPollInterval(std::chrono::milliseconds interval) {
    poll_.setInterval(interval);
}

void SelfTests::readLogs(const std::string& disk, bool nvme) {
    if (!bus_) return;
    // readPending is set only for the followed disk, so reads of other disks do not hold back
    // polling.
    if (disk == followed_.disk) followed_.readPending = true;
    bus_->call(kHelper, nvme ? "ReadNvmeDrive" : "ReadAtaDrive", {Value(disk)}, kReadTimeout,
               [this, disk, nvme](platform::dbus::BusResult result) {
                   DriveLogs logs;
                   if (!result.ok() || result.values.empty() || !result.values[0].dictionary())
                       logs.problem = result.errorName == "org.freedesktop.DBus.Error.AccessDenied"
                                          ? "Not allowed to read this drive's logs."
                                          : "The helper did not read the drive: " + result.errorMessage;
                   else
                       logs = nvme ? nvmeDriveLogs(*result.values[0].dictionary())
                                   : ataDriveLogs(*result.values[0].dictionary());
                   // The reply is handled on the bus thread, so logs are copied into a queued call
                   // that runs took on this object's thread.
                   QMetaObject::invokeMethod(
                       this, [this, disk, nvme, logs] { took(disk, nvme, logs); }, Qt::QueuedConnection);
               });
}

// A test found running is followed until the drive reports it over; one just started is given a
// few reads to show up.
void SelfTests::took(const std::string& disk, bool nvme, const DriveLogs& logs) {
    if (disk == followed_.disk) {
        followed_.readPending = false;
        if (logs.selfTests.running) {
            // Once the test has been seen running, the next read without a running test ends
            // following.
            followed_.sawRunning = true;
        } else if (followed_.sawRunning || ++followed_.quietReads >= kQuietReadsBeforeGivingUp ||
                   !logs.problem.empty()) {
            followed_ = {};
            poll_.stop();
        }
    } else if (logs.selfTests.running && followed_.disk.empty()) {
        follow(disk, nvme);
        followed_.sawRunning = true;
    }
    Q_EMIT logsRead(QString::fromStdString(disk), logs);
}

void SelfTests::follow(const std::string& disk, bool nvme) {
    // Replaces whatever was followed before.
    followed_ = {disk, nvme};
    poll_.start();
}

void SelfTests::start(const std::string& disk, bool nvme, SelfTestKind kind) {
    const char* name = kind == SelfTestKind::Extended     ? "extended"
                       : kind == SelfTestKind::Conveyance ? "conveyance"
                                                          : "short";
    // The kind's enum value travels as one byte; name only shapes the message.
    ask("StartSelfTest", {Value(disk), Value(static_cast<std::uint8_t>(kind))},
        std::string("The ") + name + " self-test is running on " + disk +
            ". The drive works on it by itself; its result goes into the drive's self-test log.",
        false, [this, disk, nvme] { follow(disk, nvme); });
}

// The drive stops its test and logs it as aborted; one more read shows that result.
void SelfTests::abort(const std::string& disk, bool nvme) {
    ask("AbortSelfTest", {Value(disk)}, "The self-test on " + disk + " was stopped.", true,
        [this, disk, nvme] { readLogs(disk, nvme); });
}

void SelfTests::ask(const std::string& method, Array arguments, std::string whenDone, bool abort,
                    std::function<void()> onSuccess) {
    // Without a bus, nothing is sent and answered is never emitted.
    if (!bus_) return;
    bus_->call(kHelper, method, std::move(arguments), kAuthorizationTimeout,
               [this, whenDone = std::move(whenDone), abort,
                onSuccess = std::move(onSuccess)](const platform::dbus::BusResult& result) {
                   const auto message = QString::fromStdString(selfTestOutcome(result, whenDone, abort));
                   // Success means a status of exactly 0; a missing status compares unequal.
                   const bool succeeded = helperStatus(result) == std::uint64_t{0};
                   QMetaObject::invokeMethod(
                       this,
                       [this, message, succeeded, onSuccess] {
                           Q_EMIT answered(message, succeeded);
                           // onSuccess runs after answered is emitted, on this object's thread.
                           if (succeeded && onSuccess) onSuccess();
                       },
                       Qt::QueuedConnection);
               });
}

}  // namespace kelvane::app
