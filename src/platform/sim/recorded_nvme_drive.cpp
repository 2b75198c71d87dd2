/*
 * Loads a recorded NVMe controller from a folder and serves it through NvmeSmartInterface
 * connections. load reads the binary buffers and the optional JSON files into an NvmeRecording and
 * builds the drive. It then applies status.json through failOperation, whose checks reject unknown
 * operations and mismatched code families. The drive keeps three shared objects: the read-only
 * recording, a Statuses table of injected failures, and a SelfTests state. open hands the same
 * three to every RecordedNvmeInterface, so statuses set later, and a self-test started on one
 * connection, are seen by all of them. RecordedNvmePlugins maps registry objects to drives, and
 * addNvmeStack builds the matching registry nodes.
 */
#include "platform/sim/recorded_nvme_drive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "foundation/value_json.h"
#include "platform/registry_keys.h"
#include "platform/sim/recorded_folder.h"
#include "platform/sim/simulated_selftests.h"

namespace kelvane::platform::sim {

namespace fs = std::filesystem;

namespace {

// Size of one Error Information entry; load rejects a log-01.bin whose size is not a multiple of
// it, for example 100 bytes.
constexpr std::size_t kErrorLogEntrySize = 64;
// The log holds at most 256 entries (its number of entries is a byte, counted from zero).
constexpr std::size_t kMaxErrorLogBytes = 256 * kErrorLogEntrySize;
// The log identifiers GetLogPage serves; any other identifier from 0 to 255 answers
// kIOReturnUnsupported.
constexpr std::uint32_t kErrorLogPage = 0x01;
constexpr std::uint32_t kHealthLogPage = 0x02;
constexpr std::uint32_t kFirmwareSlotLogPage = 0x03;
constexpr std::uint32_t kSelfTestLogPage = 0x06;
// The size the self-test log is padded to, and the only size log-06.bin may have.
constexpr std::size_t kSelfTestLogBytes = 564;

// A COM result with the null facility (E_NOINTERFACE 0x80000004 and its kin): what a failed
// interface query returns, and how the NVMe reader tells it from a plug-in failure.
bool isComResult(IOReturn status) {
    // 0x80000004 masks to 0x80000000 and counts, while 0x80010004 masks to 0x80010000 and does
    // not.
    return (status & 0xFFFF0000u) == 0x80000000u;
}

// Every load error goes through here, so each message names the folder before the problem.
[[noreturn]] void fail(const fs::path& folder, const std::string& what) {
    throw RecordedNvmeDriveError("recorded NVMe drive " + folder.string() + ": " + what);
}

// Turns the folder's reports into RecordedNvmeDriveError: a problem with no file name is reported
// as is, otherwise the file name goes in front.
RecordedFolder openFolder(const fs::path& folder) {
    return RecordedFolder(folder, {.fail =
                                       [folder](const std::string& name, const std::string& problem) {
                                           fail(folder, name.empty() ? problem : name + " " + problem);
                                       },
                                   .wrongSize =
                                       [](std::uintmax_t actual, std::size_t expected) {
                                           return "holds " + std::to_string(actual) + " bytes, expected " +
                                                  std::to_string(expected);
                                       },
                                   .notAFolder = "no such folder"});
}

// Copies the N bytes read from a required file into a fixed-size buffer.
template <std::size_t N>
void readExact(const RecordedFolder& folder, const char* name, std::array<std::uint8_t, N>& into) {
    auto bytes = folder.readExactly(name, N, true);
    std::copy(bytes->begin(), bytes->end(), into.begin());
}

// The operation names that status.json and failOperation accept, and that Statuses uses as keys.
constexpr std::string_view kOpen = "open";
constexpr std::string_view kQueryInterface = "QueryInterface";
constexpr std::string_view kGetIdentifyData = "GetIdentifyData";
constexpr std::string_view kSMARTReadData = "SMARTReadData";
constexpr std::string_view kGetLogPage = "GetLogPage";
constexpr std::string_view kDeviceSelfTest = "DeviceSelfTest";

// Validates a failOperation request before it is stored. A log identifier other than -1 is allowed
// only with GetLogPage and must lie in 0-255, so "open" with page 3 throws.
void checkOperation(std::string_view op, IOReturn status, int logPage) {
    if (op != kOpen && op != kQueryInterface && op != kGetIdentifyData && op != kSMARTReadData &&
        op != kGetLogPage && op != kDeviceSelfTest)
        throw std::invalid_argument("unknown operation \"" + std::string(op) +
                                    "\" (known: open, QueryInterface, GetIdentifyData, SMARTReadData, "
                                    "GetLogPage, DeviceSelfTest)");
    if (logPage != -1 && (op != kGetLogPage || logPage < 0 || logPage > 0xFF))
        throw std::invalid_argument("a log identifier (0-255) goes with \"GetLogPage\" only");
    // A status of 0 clears a failure, so it skips the family checks and any operation can be reset
    // to success.
    if (status == 0) return;
    if (op == kQueryInterface && !isComResult(status))
        throw std::invalid_argument(
            "\"QueryInterface\" fails with a COM result 0x8000xxxx (for example \"0x80000004\")");
    // For example, open with 0x80000004 throws here, while QueryInterface with 0xE0000001 throws
    // above.
    if (op == kOpen && isComResult(status))
        throw std::invalid_argument(
            "\"open\" cannot fail with a COM result 0x8000xxxx (that is a \"QueryInterface\" status)");
}

}  // namespace

// Table of injected statuses, shared by a drive, its copies and its connections, and locked on
// each access.
class RecordedNvmeDrive::Statuses {
  public:
    void set(std::string_view op, IOReturn status, int logPage) {
        std::lock_guard lock(mutex_);
        // Operations other than GetLogPage keep one status each; storing 0 leaves an entry that
        // reads as success.
        if (op != kGetLogPage) {
            operations_.insert_or_assign(std::string(op), status);
        } else if (logPage < 0) {
            allLogs_ = status;
            logs_.clear();
        } else {
            // A per-log entry overrides allLogs_ for that page, a 0 included: after a blanket X
            // and then page 2 set to 0, page 2 succeeds and the others return X.
            logs_.insert_or_assign(logPage, status);
        }
    }
    IOReturn get(std::string_view op, int logPage = -1) const {
        std::lock_guard lock(mutex_);
        if (op == kGetLogPage) {
            auto it = logs_.find(logPage);
            return it == logs_.end() ? allLogs_ : it->second;
        }
        // std::less<> lets the string_view search the map without building a std::string;
        // operations never set read as success.
        auto it = operations_.find(op);
        return it == operations_.end() ? kIOReturnSuccess : it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, IOReturn, std::less<>> operations_;
    std::map<int, IOReturn> logs_;
    IOReturn allLogs_ = kIOReturnSuccess;
};

// The controller's Device Self-test: the log it keeps (the recorded one, then what the tests
// run here add to it) and the test in progress, on the computer's clock.
class RecordedNvmeDrive::SelfTests {
  public:
    // Starts from a copy of the recorded log padded with zeros to 564 bytes, so an absent
    // log-06.bin reads as an empty log.
    SelfTests(const NvmeRecording& recording, double minuteSeconds)
        : log_(recording.selfTestLog), minuteSeconds_(minuteSeconds) {
        log_.resize(kSelfTestLogBytes, 0);
    }
    // An empty clock leaves the previous one in place, so a later open without a clock keeps the
    // timing of a running test.
    void setClock(const std::function<double()>& clock) {
        std::lock_guard lock(mutex_);
        if (clock) clock_ = clock;
    }
    // The log as the controller reports it now; without a clock each read counts as a second.
    std::vector<std::uint8_t> log(const NvmeRecording& recording) {
        std::lock_guard lock(mutex_);
        // Brings progress up to date before copying, so each read sees the current percentage or
        // the finished result.
        advance(recording, true);
        return log_;
    }
    // Works on the one shared state, so at most one test runs across every connection and copy of
    // the drive.
    IOReturn run(const NvmeRecording& recording, NvmeSelfTest test) {
        constexpr std::uint8_t kAbortedByCommand = 0x1;
        std::lock_guard lock(mutex_);
        if (!nvmeOffersSelfTest(recording.identify)) return kIOReturnUnsupported;  // an invalid opcode
        // Advancing first records a test whose length has run out, so a new test can start right
        // after, instead of getting a device error.
        advance(recording, false);
        if (test == NvmeSelfTest::Abort) {
            // Aborting with nothing running still succeeds and leaves the log unchanged.
            if (running_) end(recording, kAbortedByCommand);
            return kIOReturnSuccess;
        }
        if (running_) return kIOReturnDeviceError;  // a test is in progress already
        const auto code = static_cast<std::uint8_t>(test);
        // Without a clock the start time is 0; the length comes from the Identify data and the
        // seconds per test minute.
        running_ = RunningSelfTest{code, clock_ ? clock_() : 0,
                                   nvmeSelfTestSeconds(recording.identify, code, minuteSeconds_)};
        // The log shows the new test as in progress at 0 percent.
        setNvmeSelfTestProgress(log_, code, 0);
        return kIOReturnSuccess;
    }

  private:
    // Once the elapsed time reaches the length, the test ends as completed; before that, progress
    // is elapsed*100/length, so 30 of 120 seconds gives 25. The read flag goes to
    // RunningSelfTest::elapsed and is true only for log reads.
    void advance(const NvmeRecording& recording, bool read) {
        constexpr std::uint8_t kCompleted = 0x0;
        if (!running_) return;
        const double elapsed = running_->elapsed(clock_, read);
        if (elapsed >= running_->length) return end(recording, kCompleted);
        // A negative elapsed time is held at 0 percent.
        setNvmeSelfTestProgress(log_, running_->code,
                                static_cast<unsigned>(std::max(elapsed, 0.0) * 100 / running_->length));
    }
    // Puts the result in front of the log along with the recorded health data, then clears
    // running_ so that a new test may start.
    void end(const NvmeRecording& recording, std::uint8_t result) {
        pushNvmeSelfTestResult(log_, running_->code, result, recording.health);
        running_.reset();
    }

    std::mutex mutex_;
    std::vector<std::uint8_t> log_;
    double minuteSeconds_;
    std::function<double()> clock_;
    std::optional<RunningSelfTest> running_;
};

namespace {

// One connection. Each call looks up its status when it runs, so failOperation after open still
// applies, and a failing call returns before it touches the caller's buffer.
class RecordedNvmeInterface : public NvmeSmartInterface {
  public:
    RecordedNvmeInterface(std::shared_ptr<const NvmeRecording> recording,
                          std::shared_ptr<const RecordedNvmeDrive::Statuses> statuses,
                          std::shared_ptr<RecordedNvmeDrive::SelfTests> selfTests)
        : recording_(std::move(recording)),
          statuses_(std::move(statuses)),
          selfTests_(std::move(selfTests)) {}

    // An injected DeviceSelfTest status takes precedence over the self-test state.
    IOReturn DeviceSelfTest(NvmeSelfTest test) override {
        if (IOReturn s = statuses_->get(kDeviceSelfTest)) return s;
        return selfTests_->run(*recording_, test);
    }

    std::uint16_t version() const override { return recording_->interfaceVersion; }
    std::uint16_t revision() const override { return recording_->interfaceRevision; }

    IOReturn SMARTReadData(Sector& health) override {
        if (IOReturn s = statuses_->get(kSMARTReadData)) return s;
        health = recording_->health;
        return kIOReturnSuccess;
    }

    IOReturn GetIdentifyData(NvmeIdentifyBuffer& identify, std::uint32_t namespaceId) override {
        if (IOReturn s = statuses_->get(kGetIdentifyData)) return s;
        if (namespaceId != 0) return kIOReturnUnsupported;  // only the controller structure is recorded
        identify = recording_->identify;
        return kIOReturnSuccess;
    }

    IOReturn GetLogPage(std::uint8_t* buffer, std::uint32_t logPageId, std::uint32_t numDWords) override {
        // Identifiers above 0xFF are refused before the status lookup, which keys pages as 0-255.
        if (logPageId > 0xFF) return kIOReturnBadArgument;
        // An injected status wins even over a null buffer or a zero length.
        if (IOReturn s = statuses_->get(kGetLogPage, static_cast<int>(logPageId))) return s;
        if (!buffer || numDWords == 0) return kIOReturnBadArgument;
        const std::uint8_t* recorded = nullptr;
        std::size_t recordedSize = 0;
        // Holds the self-test snapshot for the rest of the call, because recorded points into it.
        std::vector<std::uint8_t> selfTestLog;
        switch (logPageId) {
            case kErrorLogPage:
                recorded = recording_->errorLog.data(), recordedSize = recording_->errorLog.size();
                break;
            case kHealthLogPage:
                recorded = recording_->health.data(), recordedSize = recording_->health.size();
                break;
            case kFirmwareSlotLogPage:
                recorded = recording_->firmwareSlotLog.data(),
                recordedSize = recording_->firmwareSlotLog.size();
                break;
            case kSelfTestLogPage:
                // Reading this log advances a running test.
                selfTestLog = selfTests_->log(*recording_);
                recorded = selfTestLog.data(), recordedSize = selfTestLog.size();
                break;
            default:
                return kIOReturnUnsupported;
        }
        // The caller's buffer must hold numDWords*4 bytes. Asking for 128 double words of the
        // health log copies all 512 bytes; asking for 256 copies 512 and zeros the other 512; an
        // empty error log gives zeros only.
        const std::size_t wanted = static_cast<std::size_t>(numDWords) * 4;
        const std::size_t copied = std::min(wanted, recordedSize);
        // The copy is skipped when nothing is copied, because recorded may be null for an empty
        // log.
        if (copied) std::memcpy(buffer, recorded, copied);
        std::memset(buffer + copied, 0, wanted - copied);
        return kIOReturnSuccess;
    }

  private:
    std::shared_ptr<const NvmeRecording> recording_;
    std::shared_ptr<const RecordedNvmeDrive::Statuses> statuses_;
    std::shared_ptr<RecordedNvmeDrive::SelfTests> selfTests_;
};

}  // namespace

namespace {

// Accepts whatever statusFromJson turns into a 32-bit status; the error message quotes the
// offending JSON.
IOReturn parseStatus(const nlohmann::json& j) {
    if (auto status = statusFromJson(j)) return *status;
    throw std::invalid_argument("status " + j.dump() + " is not a 32-bit code (a number or \"0x…\" text)");
}

// status.json: operation → status, and for GetLogPage also log identifier → status.
void readStatuses(const RecordedFolder& folder, RecordedNvmeDrive& drive) {
    auto j = folder.readJson("status.json");
    // Without status.json every operation succeeds.
    if (!j) return;
    if (!j->is_object()) folder.fail("status.json", "must hold an object of operation → status");
    for (const auto& [op, value] : j->items()) {
        try {
            // An object under GetLogPage sets statuses per log; any other value is one status for
            // every log.
            if (op == kGetLogPage && value.is_object()) {
                for (const auto& [page, status] : value.items()) {
                    std::size_t used = 0;
                    int id = -1;
                    // A stoi exception leaves used at 0. Text that is not a number therefore fails
                    // below, as do partly numeric keys such as "2x" and numbers outside 0-255.
                    try {
                        id = std::stoi(page, &used, 10);
                    } catch (const std::exception&) {
                    }
                    if (used != page.size() || id < 0 || id > 0xFF)
                        throw std::invalid_argument("\"" + page +
                                                    "\" is not a log identifier (decimal, 0-255)");
                    drive.failOperation(op, parseStatus(status), id);
                }
            } else {
                drive.failOperation(op, parseStatus(value));
            }
        } catch (const std::invalid_argument& e) {
            folder.fail("status.json:", "\"" + op + "\": " + e.what());
        }
    }
}

// The interface's version and revision a recording may give (interface.json).
void readInterfaceNumbers(const RecordedFolder& folder, const fs::path& path, NvmeRecording& rec) {
    auto j = folder.readJson("interface.json");
    if (!j) return;
    // A key that is left out keeps its default, version 1 and revision 0. Only integers pass, so
    // 1.0 is refused.
    auto number = [&](const char* key, std::uint16_t& into) {
        if (!j->contains(key)) return;
        const auto& v = (*j)[key];
        if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 0xFFFF)
            fail(path, std::string("interface.json: \"") + key + "\" must be a number from 0 to 65535");
        into = static_cast<std::uint16_t>(v.get<std::int64_t>());
    };
    if (!j->is_object()) fail(path, "interface.json must hold an object");
    // Any key other than version and revision makes the load fail.
    for (const auto& [key, value] : j->items())
        if (key != "version" && key != "revision") fail(path, "interface.json: unknown key \"" + key + "\"");
    number("version", rec.interfaceVersion);
    number("revision", rec.interfaceRevision);
}

// selftest.json: {"minuteSeconds": S}, how many seconds of the clock a minute of a test takes.
double readMinuteSeconds(const RecordedFolder& folder, const fs::path& path) {
    // Without the file a test minute is 60 seconds. Values must lie in (0, 3600]: 0 and negatives
    // fail, 3600 passes.
    constexpr double kMinute = 60, kLongest = 3600;
    auto j = folder.readJson("selftest.json");
    if (!j) return kMinute;
    if (!j->is_object()) fail(path, "selftest.json must hold an object");
    double seconds = kMinute;
    // minuteSeconds is the only key allowed, so an empty object keeps 60.
    for (const auto& [key, value] : j->items()) {
        if (key != "minuteSeconds") fail(path, "selftest.json: unknown key \"" + key + "\"");
        if (!value.is_number() || !(value.get<double>() > 0) || value.get<double>() > kLongest)
            fail(path, "selftest.json: \"minuteSeconds\" must be a number of seconds (0 to 3600)");
        seconds = value.get<double>();
    }
    return seconds;
}

}  // namespace

// Reads in a fixed order: the two required buffers, the optional logs, interface.json,
// registry.json and selftest.json. status.json comes last because applying it through
// failOperation needs a constructed drive.
RecordedNvmeDrive RecordedNvmeDrive::load(const fs::path& path) {
    const auto folder = openFolder(path);

    NvmeRecording rec;
    readExact(folder, "identify.bin", rec.identify);
    readExact(folder, "health.bin", rec.health);
    // When this read yields nothing, the log stays empty and GetLogPage answers it with zeros
    // only.
    if (auto slots = folder.readExactly("log-03.bin", 512, false)) rec.firmwareSlotLog = std::move(*slots);
    if (auto tests = folder.readExactly("log-06.bin", kSelfTestLogBytes, false))
        rec.selfTestLog = std::move(*tests);
    // The error log varies in length but is capped at 256 entries, and it must hold whole entries.
    if (auto errors = folder.read("log-01.bin", kMaxErrorLogBytes, false)) {
        if (errors->size() % kErrorLogEntrySize != 0)
            fail(path, "log-01.bin holds " + std::to_string(errors->size()) +
                           " bytes, not a whole number of 64-byte entries");
        rec.errorLog = std::move(*errors);
    }
    readInterfaceNumbers(folder, path, rec);

    std::optional<Dictionary> registry;
    if (auto j = folder.readJson("registry.json")) {
        if (!j->is_object()) fail(path, "registry.json must hold an object of registry properties");
        try {
            // Conversion errors from the typed JSON become load errors that name registry.json.
            registry = *fromTypedJson(*j).dictionary();
        } catch (const std::invalid_argument& e) {
            fail(path, std::string("registry.json: ") + e.what());
        }
    }

    RecordedNvmeDrive drive(std::move(rec), std::move(registry), readMinuteSeconds(folder, path));
    readStatuses(folder, drive);
    return drive;
}

// selfTests_ is built from *recording_; this works because recording_ is declared, and so
// initialized, before it.
RecordedNvmeDrive::RecordedNvmeDrive(NvmeRecording recording, std::optional<Dictionary> registryProperties,
                                     double minuteSeconds)
    : recording_(std::make_shared<const NvmeRecording>(std::move(recording))),
      statuses_(std::make_shared<Statuses>()),
      selfTests_(std::make_shared<SelfTests>(*recording_, minuteSeconds)),
      registryProperties_(std::move(registryProperties)) {}

void RecordedNvmeDrive::failOperation(std::string_view operation, IOReturn status, int logPage) {
    // Validation comes before storing, so a rejected request leaves the earlier statuses as they
    // were.
    checkOperation(operation, status, logPage);
    statuses_->set(operation, status, logPage);
}

IOReturn RecordedNvmeDrive::status(std::string_view operation, int logPage) const {
    return statuses_->get(operation, logPage);
}

// out is cleared first so that a failure leaves it empty. open is checked before QueryInterface,
// so when both fail the open status is returned.
IOReturn RecordedNvmeDrive::open(std::unique_ptr<NvmeSmartInterface>& out,
                                 const std::function<double()>& clock) const {
    out.reset();
    if (IOReturn s = statuses_->get(kOpen)) return s;
    if (IOReturn s = statuses_->get(kQueryInterface)) return s;
    // The clock is installed on the shared self-test state, so it also serves connections that are
    // already open.
    selfTests_->setClock(clock);
    // The connection shares all three objects, so it stays usable after the drive and its copies
    // are destroyed.
    out = std::make_unique<RecordedNvmeInterface>(recording_, statuses_, selfTests_);
    return kIOReturnSuccess;
}

void RecordedNvmePlugins::attach(RegistryObject device, RecordedNvmeDrive drive) {
    std::lock_guard lock(mutex_);
    // Attaching to a device that already has a drive replaces that drive.
    drives_.insert_or_assign(device, std::move(drive));
}

// Every ATA open is refused, and out is left empty.
IOReturn RecordedNvmePlugins::openAtaSmart(RegistryObject, std::unique_ptr<AtaSmartInterface>& out) {
    out.reset();
    return kIOReturnUnsupported;
}

IOReturn RecordedNvmePlugins::openNvmeSmart(RegistryObject service,
                                            std::unique_ptr<NvmeSmartInterface>& out) {
    std::optional<RecordedNvmeDrive> drive;
    {
        std::lock_guard lock(mutex_);
        auto it = drives_.find(service);
        if (it != drives_.end()) drive = it->second;  // a copy that shares the drive's state
    }
    out.reset();
    // The open runs outside the plug-in lock and passes no clock, so self-tests keep whatever
    // clock the drive was given before.
    return drive ? drive->open(out) : kIOReturnUnsupported;
}

NvmeRegistryStack addNvmeStack(RegistryTree& tree, RegistryObject parent, std::string_view bsdName,
                               Dictionary deviceProperties) {
    NvmeRegistryStack s;
    // Each node is added under the previous one, with notifications turned off.
    s.controller = tree.addNode(parent, {"IONVMeController", {"IOService"}, "IONVMeController", {}}, false);
    s.device = tree.addNode(s.controller,
                            {"IONVMeBlockStorageDevice",
                             {"IOBlockStorageDevice", "IOService"},
                             "IONVMeBlockStorageDevice",
                             std::move(deviceProperties)},
                            false);
    s.driver =
        tree.addNode(s.device, {"IOBlockStorageDriver", {"IOService"}, "IOBlockStorageDriver", {}}, false);
    // The media node is named by the BSD name and carries it together with Whole set to true.
    s.media = tree.addNode(s.driver,
                           {"IOMedia",
                            {"IOService"},
                            std::string(bsdName),
                            {{reg::kBSDName, Value(bsdName)}, {reg::kWhole, Value(true)}}},
                           false);
    return s;
}

}  // namespace kelvane::platform::sim
