/*
 * Plays an ATA SMART drive back from a recorded folder. The constructor loads sectors, optional
 * logs, the threshold byte, injected failures, a power-mode script and self-test scripts into one
 * State, and any problem throws RecordedDriveError naming the file. open hands out Connections
 * that share that State. Each operation locks it, adds a journal entry, returns an injected
 * failure if one is set, and otherwise serves the recorded data. Self-tests move byte 363 of the
 * SMART data along a script or their length and, at the end, log their result in log 6.
 * RecordedAtaPlugins and RecordedAtaComputer tie a drive to a registry service.
 */
#include "platform/sim/recorded_ata_drive.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/registry_keys.h"
#include "platform/sim/recorded_folder.h"
#include "platform/sim/simulated_selftests.h"
#include "protocol/ata_command.h"

namespace kelvane::platform::sim {

namespace fs = std::filesystem;

namespace {

// The only names accepted as failure keys, both in status.json and by failOperation; "open" stands
// for opening a connection.
constexpr std::string_view kOperations[] = {
    "open",
    "SMARTEnableDisableOperations",
    "SMARTEnableDisableAutosave",
    "SMARTReturnStatus",
    "SMARTExecuteOffLineImmediate",
    "SMARTReadData",
    "SMARTValidateReadData",
    "SMARTReadDataThresholds",
    "SMARTReadLogAtAddress",
    "GetATAIdentifyData",
    "CheckPowerMode",
};

bool knownOperation(std::string_view name) {
    return std::find(std::begin(kOperations), std::end(kOperations), name) != std::end(kOperations);
}

// A 512-byte sector file; nullopt when it is absent and optional.
std::optional<Sector> readSector(const RecordedFolder& folder, const std::string& name, bool required) {
    auto bytes = folder.readExactly(name, sizeof(Sector), required);
    if (!bytes) return std::nullopt;
    // bytes holds exactly sizeof(Sector) bytes here, so the copy fills the whole sector.
    Sector s{};
    std::memcpy(s.data(), bytes->data(), s.size());
    return s;
}

// The threshold-exceeded byte: decimal or 0x-hex text, blanks around it allowed.
std::uint8_t parseReturnStatus(const RecordedFolder& folder) {
    constexpr std::size_t kMaxBytes = 64;  // a byte's text, with room for blanks and a line end
    // Read as required, so a successful return holds bytes and the dereference below relies on
    // that.
    auto bytes = folder.read("return-status", kMaxBytes, true);
    std::string text(bytes->begin(), bytes->end());
    auto begin = text.find_first_not_of(" \t\r\n");
    auto end = text.find_last_not_of(" \t\r\n");
    // An all-blank file gives an empty string, which stoul rejects with an exception, so it
    // reaches the error below.
    std::string value = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
    try {
        std::size_t used = 0;
        // Base 0 takes decimal, 0x-hex and leading-zero octal. " 0x2F\n" trims to "0x2F" and gives
        // 47. "12abc" stops after 2 of 5 characters and is rejected. "256" and "-1" (which wraps
        // to a huge value) fail the 0xFF limit.
        auto v = std::stoul(value, &used, 0);
        if (used == value.size() && v <= 0xFF) return static_cast<std::uint8_t>(v);
    } catch (const std::exception&) {
    }
    throw RecordedDriveError(folder.path() / "return-status",
                             "holds '" + value + "', expected one byte (decimal or 0x-hex)");
}

RecordedFolder openFolder(const fs::path& folder) {
    return RecordedFolder(
        folder, {.fail =
                     [folder](const std::string& name, const std::string& problem) {
                         // An empty name blames the folder itself, any other the file inside it.
                         throw RecordedDriveError(name.empty() ? folder : folder / name, problem);
                     },
                 .wrongSize =
                     [](std::uintmax_t actual, std::size_t expected) {
                         // 500 bytes where 512 are needed gives "has 500 bytes, expected 512
                         // (truncated)".
                         return "has " + std::to_string(actual) + " bytes, expected " +
                                std::to_string(expected) + (actual < expected ? " (truncated)" : "");
                     },
                 .notAFolder = "is not a folder"});
}

// A status of status.json.
IOReturn parseStatus(const nlohmann::json& j, const fs::path& file, const std::string& what) {
    if (auto status = statusFromJson(j)) return *status;
    // The message names the operation and shows the rejected JSON.
    throw RecordedDriveError(file, what + ": " + j.dump() + " is not a 32-bit status");
}

// status.json: operation → status, and for SMARTReadLogAtAddress also log address → status.
void readStatuses(const RecordedFolder& folder, RecordedAtaDrive::State& s);

}  // namespace

// file_ keeps the offending path apart from the message.
RecordedDriveError::RecordedDriveError(fs::path file, const std::string& problem)
    : std::runtime_error("recorded ATA drive: " + file.string() + " " + problem), file_(std::move(file)) {}

// byte363 holds one value per tick, a value with ticks 3 appearing three times. endLog, when
// given, replaces log 6 as the script ends.
struct Script {
    std::vector<std::uint8_t> byte363;
    std::optional<Sector> endLog;
};

// Shared through shared_ptr by the drive, its copies and every Connection; every field is guarded
// by mutex.
struct RecordedAtaDrive::State {
    fs::path folder;
    mutable std::mutex mutex;
    Sector identify{}, smartData{}, thresholds{};
    std::map<std::uint32_t, Sector> logs;
    std::uint8_t returnStatus = 0;
    // std::less<> lets failure() look up a string_view without building a string.
    std::map<std::string, IOReturn, std::less<>> failures;  // operation → status
    std::map<std::uint32_t, IOReturn> logFailures;          // log address → status
    // false is the short test's script, true the extended one's.
    std::map<bool, Script> scripts;                         // extended? → script
    double minuteSeconds = 60;                              // selftest.json "minuteSeconds"

    // The running test: a scripted one follows its script, any other its length.
    std::optional<RunningSelfTest> test;
    // Points into scripts, whose map nodes do not move, and is null for a test run by its length.
    const Script* running = nullptr;
    std::function<double()> clock;  // the computer's; none: each progress read is a second

    bool enabled = false;
    int connections = 0;
    std::vector<std::string> journal;

    // The scripted power mode: from each time on (seconds since the computer started) the
    // CHECK POWER MODE answer, in time order; empty: always active. Any other command to a
    // drive in standby spins it up until the script's next change.
    std::vector<std::pair<double, std::uint8_t>> powerScript;
    // Set only by open, so every power-mode answer is judged at the time of the newest open, not
    // the time of the call.
    double now = 0;  // when the newest connection was opened
    // When a command other than open, Release or CheckPowerMode last reached the drive.
    std::optional<double> wokenAt;

    IOReturn failure(std::string_view op) const {
        auto it = failures.find(op);
        return it == failures.end() ? kIOReturnSuccess : it->second;
    }
    std::uint8_t powerMode() const {
        constexpr std::uint8_t kActive = 0xFF;
        // The first change later than now; the one before it is in force, and a change at exactly
        // now already counts. With changes (0, 0xFF) and (100, standby), now 150 is in standby
        // unless woken at 100 or later, which answers active; now 50 answers 0xFF.
        auto next = std::upper_bound(powerScript.begin(), powerScript.end(), now,
                                     [](double t, const auto& entry) { return t < entry.first; });
        // Before the first change, or with no script at all, the drive is active.
        if (next == powerScript.begin()) return kActive;
        const auto& [since, mode] = *std::prev(next);
        const bool spunDown = protocol::ata::powerStateOf(mode) == protocol::ata::PowerState::Standby;
        return spunDown && wokenAt && *wokenAt >= since ? kActive : mode;
    }
    // Moves the running test on to now; `read` counts a read of its progress (SMART READ DATA).
    void advance(bool read) {
        if (!test) return;
        const double elapsed = test->elapsed(clock, read);
        if (running) {
            // Without a clock, elapsed time moves only on progress reads, so other calls must not
            // replay the script.
            if (!read && !clock) return;  // a script without a clock moves with the reads only
            const auto& values = running->byte363;
            const auto at =
                std::min(static_cast<std::size_t>(std::max(elapsed + 1e-6, 0.0)), values.size() - 1);
            setAtaExecutionStatus(smartData, values[at]);
            // The last value stays in smartData after the script ends.
            if (at + 1 == values.size()) endScript();
            return;
        }
        // A status while the test still runs; none once its length has passed, which ends it as
        // completed.
        if (auto status = ataExecutionStatus(elapsed, test->length))
            return setAtaExecutionStatus(smartData, *status);
        endTest(0x00);  // completed without error
    }
    void endScript() {
        // Without an endLog the log keeps what it had; unlike endTest, nothing is appended.
        if (running->endLog) logs[6] = *running->endLog;
        running = nullptr;
        test.reset();
    }
    // The test is over with `status` (bits 7:4 the result): the drive says so and logs it.
    void endTest(std::uint8_t status) {
        setAtaExecutionStatus(smartData, status);
        // The result is appended only when log 6 was recorded.
        if (auto log = logs.find(6); log != logs.end())
            appendAtaSelfTestResult(log->second, test->code, status, smartData);
        running = nullptr;
        test.reset();
    }
    IOReturn start(AtaSelfTest kind) {
        // Bit 0x20 of offset 367 in the SMART data says whether the conveyance test is offered.
        constexpr std::size_t kOfflineCapabilities = 367;
        constexpr std::uint8_t kConveyanceBit = 0x20;
        // A drive aborts a test it does not offer, as real ones do.
        if (kind == AtaSelfTest::Conveyance && !(smartData[kOfflineCapabilities] & kConveyanceBit))
            return kIOReturnDeviceError;
        const bool extended = kind == AtaSelfTest::Extended;
        // Conveyance never has a script; short and extended use theirs when selftest.json gave
        // one.
        auto script = kind == AtaSelfTest::Conveyance ? scripts.end() : scripts.find(extended);
        running = script == scripts.end() ? nullptr : &script->second;
        // A new test replaces any running one without logging it. It starts at the clock's time,
        // or 0 without a clock.
        test = RunningSelfTest{static_cast<std::uint8_t>(kind), clock ? clock() : 0,
                               ataSelfTestSeconds(smartData, kind, minuteSeconds)};
        // A drive that runs a test by its length says so at once; a script says what it says.
        if (!running) advance(false);
        return kIOReturnSuccess;
    }
    // Stops the running test; the log keeps it as aborted by the host with the tenths left.
    void abort() {
        if (!test) return;
        // Brings the test up to date first, so a test that already finished is logged as completed
        // rather than aborted.
        advance(false);
        if (!test) return;  // it ended meanwhile
        const std::uint8_t abortedByHost = 0x10;
        // Keeps the low nibble of byte 363, the tenths still to run: 0xF4 becomes 0x14.
        endTest(static_cast<std::uint8_t>(abortedByHost | (smartData[363] & 0x0Fu)));
    }
    void note(std::string entry) {
        // Everything is journaled, but only real commands wake a drive in standby.
        if (entry != "open" && entry != "Release" && entry != "CheckPowerMode") wokenAt = now;
        journal.push_back(std::move(entry));
    }
};

namespace {

Script parseScript(const nlohmann::json& j, const RecordedFolder& folder, const fs::path& file,
                   const std::string& kind) {
    Script script;
    if (!j.is_object()) throw RecordedDriveError(file, "\"" + kind + "\" must be an object");
    auto values = j.find("byte363");
    if (values == j.end() || !values->is_array() || values->empty())
        throw RecordedDriveError(file, "\"" + kind + "\" needs a non-empty \"byte363\" list");
    for (const auto& item : *values) {
        std::int64_t value = -1, ticks = 1;
        if (item.is_number_integer()) {
            value = item.get<std::int64_t>();
        } else if (item.is_object() && item.contains("value")) {
            value = item["value"].is_number_integer() ? item["value"].get<std::int64_t>() : -1;
            ticks = item.contains("ticks") && item["ticks"].is_number_integer()
                        ? item["ticks"].get<std::int64_t>()
                        : -1;
        }
        // Ticks are capped at a million so one item cannot blow up the list.
        if (value < 0 || value > 255 || ticks < 1 || ticks > 1000000)
            throw RecordedDriveError(
                file, "\"" + kind + "\": " + item.dump() + " is not a byte (or {value, ticks})");
        script.byte363.insert(script.byte363.end(), static_cast<std::size_t>(ticks),
                              static_cast<std::uint8_t>(value));
    }
    if (auto log = j.find("log"); log != j.end()) {
        if (!log->is_string())
            throw RecordedDriveError(file, "\"" + kind + "\": \"log\" must be a file name");
        // The named log is required, so a missing or wrongly sized file throws here.
        script.endLog = readSector(folder, log->get<std::string>(), true);
    }
    return script;
}

double parseMinuteSeconds(const nlohmann::json& j, const fs::path& file) {
    constexpr double kLongest = 3600;
    // !(x > 0) also rejects NaN; accepted values lie in (0, 3600].
    if (!j.is_number() || !(j.get<double>() > 0) || j.get<double>() > kLongest)
        throw RecordedDriveError(
            file, "\"minuteSeconds\": " + j.dump() + " is not a number of seconds (0 to 3600)");
    return j.get<double>();
}

// Created only after open counted it in connections; its destructor undoes that and journals
// "Release". Every method journals before checking for an injected failure, so failed calls appear
// in the journal too.
class Connection : public AtaSmartInterface {
  public:
    explicit Connection(std::shared_ptr<RecordedAtaDrive::State> state) : state_(std::move(state)) {}
    ~Connection() override {
        std::lock_guard lock(state_->mutex);
        --state_->connections;
        state_->note("Release");
    }

    std::uint16_t version() const override { return 1; }
    std::uint16_t revision() const override { return 1; }

    IOReturn SMARTEnableDisableOperations(bool enable) override {
        std::lock_guard lock(state_->mutex);
        state_->note(std::string("SMARTEnableDisableOperations(") + (enable ? "1" : "0") + ")");
        if (auto f = state_->failure("SMARTEnableDisableOperations")) return f;
        // An injected failure leaves the enabled flag unchanged.
        state_->enabled = enable;
        return kIOReturnSuccess;
    }
    IOReturn SMARTEnableDisableAutosave(bool enable) override {
        std::lock_guard lock(state_->mutex);
        state_->note(std::string("SMARTEnableDisableAutosave(") + (enable ? "1" : "0") + ")");
        // Keeps no state; only the journal and any injected failure show the call.
        return state_->failure("SMARTEnableDisableAutosave");
    }
    IOReturn SMARTReturnStatus(std::uint8_t& exceeded) override {
        std::lock_guard lock(state_->mutex);
        state_->note("SMARTReturnStatus");
        if (auto f = state_->failure("SMARTReturnStatus")) return f;
        exceeded = state_->returnStatus;
        return kIOReturnSuccess;
    }
    IOReturn CheckPowerMode(std::uint8_t& powerMode) override {
        std::lock_guard lock(state_->mutex);
        state_->note("CheckPowerMode");
        if (auto f = state_->failure("CheckPowerMode")) return f;
        // The journal entry from note() leaves wokenAt alone, so asking does not spin the drive
        // up.
        powerMode = state_->powerMode();
        return kIOReturnSuccess;
    }
    IOReturn SMARTExecuteOffLineImmediate(bool extended) override {
        std::lock_guard lock(state_->mutex);
        state_->note(std::string("SMARTExecuteOffLineImmediate(") + (extended ? "1" : "0") + ")");
        if (auto f = state_->failure("SMARTExecuteOffLineImmediate")) return f;
        return state_->start(extended ? AtaSelfTest::Extended : AtaSelfTest::Short);
    }
    IOReturn SMARTExecuteSelfTest(AtaSelfTest test) override {
        if (test == AtaSelfTest::Short || test == AtaSelfTest::Extended)
            return SMARTExecuteOffLineImmediate(test == AtaSelfTest::Extended);
        std::lock_guard lock(state_->mutex);
        state_->note(test == AtaSelfTest::Abort ? "SMARTExecuteOffLineImmediate(abort)"
                                                : "SMARTExecuteOffLineImmediate(conveyance)");
        // Abort and conveyance share the failure key of the plain self-test command.
        if (auto f = state_->failure("SMARTExecuteOffLineImmediate")) return f;
        if (test != AtaSelfTest::Abort) return state_->start(test);
        state_->abort();
        // Aborting with no test running still succeeds.
        return kIOReturnSuccess;
    }
    IOReturn SMARTReadData(Sector& data) override {
        std::lock_guard lock(state_->mutex);
        state_->note("SMARTReadData");
        if (auto f = state_->failure("SMARTReadData")) return f;
        // Counts as a progress read, which moves a clockless script one tick.
        state_->advance(true);
        data = state_->smartData;
        return kIOReturnSuccess;
    }
    IOReturn SMARTValidateReadData(const Sector& data) override {
        std::lock_guard lock(state_->mutex);
        state_->note("SMARTValidateReadData");
        if (auto f = state_->failure("SMARTValidateReadData")) return f;
        // Checks the checksum of the sector the caller passes, not the stored one.
        return protocol::sectorChecksumOk(data) ? kIOReturnSuccess : kIOReturnError;
    }
    IOReturn SMARTReadDataThresholds(Sector& data) override {
        std::lock_guard lock(state_->mutex);
        state_->note("SMARTReadDataThresholds");
        if (auto f = state_->failure("SMARTReadDataThresholds")) return f;
        data = state_->thresholds;
        return kIOReturnSuccess;
    }
    IOReturn SMARTReadLogAtAddress(std::uint32_t address, std::uint8_t* buffer, std::uint32_t size) override {
        std::lock_guard lock(state_->mutex);
        state_->note("SMARTReadLogAtAddress(" + std::to_string(address) + ")");
        // A failure injected for this address wins over one for the whole operation.
        if (auto it = state_->logFailures.find(address); it != state_->logFailures.end()) return it->second;
        if (auto f = state_->failure("SMARTReadLogAtAddress")) return f;
        // Copies only the first size bytes of the 512-byte log.
        if (!buffer || size == 0 || size > 512) return kIOReturnBadArgument;
        // Brings the test up to date first, so a test that has ended by now is already in the log.
        if (address == 6) state_->advance(false);  // a result the drive has by now is in it
        auto log = state_->logs.find(address);
        // A log that was not recorded answers a device error.
        if (log == state_->logs.end()) return kIOReturnDeviceError;
        std::memcpy(buffer, log->second.data(), size);
        return kIOReturnSuccess;
    }
    IOReturn GetATAIdentifyData(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* outSize) override {
        std::lock_guard lock(state_->mutex);
        state_->note("GetATAIdentifyData");
        if (auto f = state_->failure("GetATAIdentifyData")) return f;
        if (!buffer || size == 0) return kIOReturnBadArgument;
        // At most 512 bytes are copied, and outSize is filled only when given.
        std::uint32_t n = std::min<std::uint32_t>(size, 512);
        std::memcpy(buffer, state_->identify.data(), n);
        if (outSize) *outSize = n;
        return kIOReturnSuccess;
    }

  private:
    std::shared_ptr<RecordedAtaDrive::State> state_;
};

}  // namespace

namespace {

// A missing status.json injects nothing. A SMARTReadLogAtAddress value that is an object maps log
// addresses to statuses; any other value, for any name, fails the whole operation.
void readStatuses(const RecordedFolder& folder, RecordedAtaDrive::State& s) {
    auto j = folder.readJson("status.json");
    if (!j) return;
    const auto file = folder.path() / "status.json";
    if (!j->is_object()) throw RecordedDriveError(file, "must hold an object of operation names");
    for (const auto& [name, value] : j->items()) {
        if (!knownOperation(name))
            throw RecordedDriveError(file, "names an unknown operation '" + name + "'");
        if (name == "SMARTReadLogAtAddress" && value.is_object()) {
            for (const auto& [address, status] : value.items()) {
                std::size_t used = 0;
                unsigned long a = 0;
                try {
                    // Addresses are parsed like return-status, in base 0: "0x06" and "6" both give
                    // log 6.
                    a = std::stoul(address, &used, 0);
                } catch (const std::exception&) {
                    used = 0;
                }
                if (used != address.size() || a > 255)
                    throw RecordedDriveError(file, "'" + address + "' is not a log address");
                s.logFailures[static_cast<std::uint32_t>(a)] = parseStatus(status, file, name);
            }
        } else {
            s.failures[name] = parseStatus(value, file, name);
        }
    }
}

std::uint8_t parsePowerMode(const nlohmann::json& mode, const fs::path& file) {
    // Names map to 0xFF, 0x80 and 0x00; any other byte is taken as it stands.
    if (mode == "active") return 0xFF;
    if (mode == "idle") return 0x80;
    if (mode == "standby") return 0x00;
    if (mode.is_number_integer() && mode.get<std::int64_t>() >= 0 && mode.get<std::int64_t>() <= 0xFF)
        return static_cast<std::uint8_t>(mode.get<std::int64_t>());
    throw RecordedDriveError(file,
                             mode.dump() + " is no power mode (\"active\", \"idle\", \"standby\" or a byte)");
}

// A missing power-mode.json keeps the drive always active.
void readPowerScript(const RecordedFolder& folder, RecordedAtaDrive::State& s) {
    auto j = folder.readJson("power-mode.json");
    if (!j) return;
    const auto file = folder.path() / "power-mode.json";
    if (!j->is_array())
        throw RecordedDriveError(file, "must hold a list of {\"at\": SECONDS, \"mode\": MODE}");
    for (const auto& entry : *j) {
        if (!entry.is_object() || !entry.contains("at") || !entry["at"].is_number() ||
            entry["at"].get<double>() < 0 || !entry.contains("mode"))
            throw RecordedDriveError(file, entry.dump() + " is not {\"at\": SECONDS, \"mode\": MODE}");
        const double at = entry["at"].get<double>();
        // Times must be non-negative and strictly increasing, which powerMode's binary search
        // depends on.
        if (!s.powerScript.empty() && at <= s.powerScript.back().first)
            throw RecordedDriveError(file, "the changes must come in time order");
        s.powerScript.emplace_back(at, parsePowerMode(entry["mode"], file));
    }
}

}  // namespace

RecordedAtaDrive::RecordedAtaDrive(const fs::path& path) : state_(std::make_shared<State>()) {
    const auto folder = openFolder(path);
    auto& s = *state_;
    s.folder = path;
    // These three sectors are required; a missing or wrongly sized file throws.
    s.identify = *readSector(folder, "identify.bin", true);
    s.smartData = *readSector(folder, "smart-data.bin", true);
    s.thresholds = *readSector(folder, "smart-thresholds.bin", true);
    for (std::uint32_t address : {0u, 1u, 6u}) {
        char name[16];
        // Two hex digits, so address 6 reads "log-06.bin"; a missing log simply stays unrecorded.
        std::snprintf(name, sizeof name, "log-%02x.bin", address);
        if (auto log = readSector(folder, name, false)) s.logs[address] = *log;
    }
    // Without the file the byte stays 0.
    if (folder.has("return-status")) s.returnStatus = parseReturnStatus(folder);

    readStatuses(folder, s);
    readPowerScript(folder, s);

    if (auto j = folder.readJson("selftest.json")) {
        const auto file = path / "selftest.json";
        if (!j->is_object())
            throw RecordedDriveError(file, "must hold an object with \"short\" and/or \"extended\"");
        for (const auto& [kind, script] : j->items()) {
            // "minuteSeconds" sits beside the test names and is not a script.
            if (kind == "minuteSeconds") {
                s.minuteSeconds = parseMinuteSeconds(script, file);
                continue;
            }
            if (kind != "short" && kind != "extended")
                throw RecordedDriveError(file, "names an unknown test '" + kind + "' (short, extended)");
            s.scripts[kind == "extended"] = parseScript(script, folder, file, kind);
        }
    }
}

const fs::path& RecordedAtaDrive::folder() const {
    return state_->folder;
}

IOReturn RecordedAtaDrive::open(std::unique_ptr<AtaSmartInterface>& out,
                                const std::function<double()>& clock) const {
    {
        std::lock_guard lock(state_->mutex);
        // The clock stays in State for later opens and for the progress of any test.
        state_->clock = clock;
    }
    return open(out, clock());
}

IOReturn RecordedAtaDrive::open(std::unique_ptr<AtaSmartInterface>& out, double secondsSinceStart) const {
    {
        std::lock_guard lock(state_->mutex);
        state_->now = secondsSinceStart;
        // The open is journaled and now moves even when an injected failure refuses it; only a
        // successful open is counted.
        state_->note("open");
        if (auto f = state_->failure("open")) return f;
        ++state_->connections;
    }
    out = std::make_unique<Connection>(state_);
    return kIOReturnSuccess;
}

void RecordedAtaDrive::failOperation(std::string_view operation, IOReturn status, int logAddress) {
    if (!knownOperation(operation))
        throw std::invalid_argument("unknown ATA SMART operation '" + std::string(operation) + "'");
    std::lock_guard lock(state_->mutex);
    // The log address matters only for SMARTReadLogAtAddress; for any other operation it is
    // ignored.
    if (operation == "SMARTReadLogAtAddress" && logAddress >= 0) {
        // A zero status clears the injected failure instead of setting one.
        if (status)
            state_->logFailures[static_cast<std::uint32_t>(logAddress)] = status;
        else
            state_->logFailures.erase(static_cast<std::uint32_t>(logAddress));
        return;
    }
    if (status)
        state_->failures.insert_or_assign(std::string(operation), status);
    else
        state_->failures.erase(std::string(operation));
}

std::vector<std::string> RecordedAtaDrive::journal() const {
    std::lock_guard lock(state_->mutex);
    // A copy, so the caller can read it while connections keep adding entries.
    return state_->journal;
}

void RecordedAtaDrive::clearJournal() {
    std::lock_guard lock(state_->mutex);
    state_->journal.clear();
}

int RecordedAtaDrive::openConnections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

bool RecordedAtaDrive::smartEnabled() const {
    std::lock_guard lock(state_->mutex);
    return state_->enabled;
}

void RecordedAtaPlugins::attach(RegistryObject service, RecordedAtaDrive drive) {
    // A second drive on the same service replaces the first. The stored copy shares its State with
    // the original, so journal and counts agree through both.
    drives_.insert_or_assign(service, std::move(drive));
}

IOReturn RecordedAtaPlugins::openAtaSmart(RegistryObject service, std::unique_ptr<AtaSmartInterface>& out) {
    auto it = drives_.find(service);
    // A service with no drive attached is unsupported.
    if (it == drives_.end()) return kIOReturnUnsupported;
    return it->second.open(out);
}

IOReturn RecordedAtaPlugins::openNvmeSmart(RegistryObject, std::unique_ptr<NvmeSmartInterface>&) {
    // No NVMe drive is ever played back here.
    return kIOReturnUnsupported;
}

// Builds port, device, driver and whole media under parent, all without notifications. The device
// gets SMART Capable true, and the media gets the BSD name and Whole. Returns the device and the
// media.
AtaDiskNodes addAtaDiskNodes(RegistryTree& tree, RegistryObject parent, std::string_view bsdName,
                             Dictionary deviceProperties) {
    deviceProperties.insert_or_assign(reg::kSMARTCapable, Value(true));
    auto port = tree.addNode(parent, {"IOAHCIPort", {"IOService"}, "PRT0", {}}, false);
    auto device = tree.addNode(port,
                               {"IOAHCIBlockStorageDevice",
                                {"IOBlockStorageDevice", "IOService"},
                                "IOAHCIBlockStorageDevice",
                                std::move(deviceProperties)},
                               false);
    auto driver = tree.addNode(
        device, {"IOBlockStorageDriver", {"IOStorage", "IOService"}, "IOBlockStorageDriver", {}}, false);
    auto media = tree.addNode(driver,
                              {"IOMedia",
                               {"IOStorage", "IOService"},
                               std::string(bsdName),
                               {{reg::kBSDName, Value(bsdName)}, {reg::kWhole, Value(true)}}},
                              false);
    return {device, media};
}

RecordedAtaComputer::RecordedAtaComputer(const fs::path& folder, std::string bsdName)
    : drive_(folder),
      bsdName_(std::move(bsdName)),
      // No notification is ever armed here; a handler would run at once.
      registry_([](const std::function<void()>& handler) { handler(); }) {
    // The branch hangs directly under the root of the computer's own tree.
    nodes_ = addAtaDiskNodes(registry_, registry_.root(), bsdName_);
    // The plug-in is keyed by the SMART-capable device node, not the media.
    plugins_.attach(nodes_.smartCapable, drive_);
}

}  // namespace kelvane::platform::sim
