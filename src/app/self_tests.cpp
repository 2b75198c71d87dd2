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

std::string hex(std::uint64_t status) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(status));
    return text;
}

}  // namespace

std::optional<std::uint64_t> helperStatus(const platform::dbus::BusResult& result) {
    if (!result.ok() || result.values.empty()) return std::nullopt;
    return result.values[0].toUInt64(1);
}

std::string selfTestOutcome(const platform::dbus::BusResult& result, const std::string& whenDone,
                            bool abort) {
    if (result.errorName == "org.freedesktop.DBus.Error.AccessDenied")
        return "Not allowed: self-tests need an administrator's password.";
    const auto status = helperStatus(result);
    if (!status) return "The helper did not do it: " + result.errorMessage;
    if (*status == 0) return whenDone;
    if (*status == platform::kIOReturnUnsupported && abort)
        return "This drive cannot be told to stop a self-test: it ends the test by itself.";
    return "The drive refused (status " + hex(*status) + ").";
}

SelfTests::SelfTests(std::unique_ptr<platform::dbus::BusConnection> systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {}

// The bus thread ends before anything its callbacks touch.
SelfTests::~SelfTests() {
    bus_.reset();
}

bool SelfTests::helperAnswers() {
    if (!helperAnswers_)
        helperAnswers_ = bus_ && bus_->callAndWait(kHelper, "Version", {}, kVersionTimeout).ok();
    return *helperAnswers_;
}

std::string SelfTests::unavailableReason(const Dictionary& record) {
    const Value* nvme = find(record, agent::record::kIsNVMe);
    if (nvme && nvme->toBool()) return "The helper runs self-tests on ATA drives; this is an NVMe drive.";
    const Value* attributes = find(record, agent::record::kVsaDict);
    if (!attributes || !attributes->dictionary() || attributes->dictionary()->empty())
        return "This drive reports no SMART data, so it cannot run a self-test.";
    if (!bus_) return "There is no system bus to reach Kelvane's privileged helper.";
    if (!helperAnswers())
        return "Self-tests need Kelvane's privileged helper (kelvane-helper), which is not installed or does "
               "not answer.";
    return "";
}

void SelfTests::start(const std::string& disk, SelfTestKind kind) {
    const bool extended = kind == SelfTestKind::Extended;
    ask("StartSelfTest", {Value(disk), Value(static_cast<std::uint8_t>(kind))},
        std::string("The ") + (extended ? "extended" : "short") + " self-test is running on " + disk +
            ". The drive works on it by itself, about " + (extended ? "an hour or more" : "two minutes") +
            "; its result goes into the drive's self-test log.",
        false);
}

void SelfTests::abort(const std::string& disk) {
    ask("AbortSelfTest", {Value(disk)}, "The self-test on " + disk + " was stopped.", true);
}

void SelfTests::ask(const std::string& method, Array arguments, std::string whenDone, bool abort) {
    if (!bus_) return;
    bus_->call(kHelper, method, std::move(arguments), kAuthorizationTimeout,
               [this, whenDone = std::move(whenDone), abort](const platform::dbus::BusResult& result) {
                   const auto message = QString::fromStdString(selfTestOutcome(result, whenDone, abort));
                   const bool succeeded = helperStatus(result) == std::uint64_t{0};
                   QMetaObject::invokeMethod(
                       this, [this, message, succeeded] { Q_EMIT answered(message, succeeded); },
                       Qt::QueuedConnection);
               });
}

}  // namespace kelvane::app
