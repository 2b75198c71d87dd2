/*
 * Plays a scripted profiler. scriptFromFixture turns the fixture's "profiler" member into a
 * ProfilerScript, listDataTypes prints the heading and the data type names, and describe waits out
 * a data type's scripted seconds on the dispatcher's clock while watching for cancellation, then
 * hands the output over in chunks. The script and the record of runs share one mutex. describe
 * copies the data type out under that mutex and releases it during the wait, so setScript can swap
 * scripts mid-run without affecting a run already underway.
 */
#include "platform/sim/sim_profiler.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/sim/fixture_error.h"

namespace kelvane::platform::sim {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadSize = std::size_t{64} * 1024;
constexpr auto kCancelCheck = 100ms;
constexpr int kEndedBySignal = 128 + 15;  // SIGTERM, as a killed profiler reports it
constexpr int kTimedOut = 124;

std::string readOutputFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FixtureError("cannot read \"outputFile\" " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ScriptedDataType dataTypeFromJson(const nlohmann::json& json, const std::filesystem::path& folder) {
    // A bare string names a data type with the default document, exit status 0 and 1 second.
    if (json.is_string()) {
        const auto name = json.get<std::string>();
        return {name, SimProfiler::documentFor(name)};
    }
    if (!json.is_object() || !json.contains("name") || !json.at("name").is_string())
        throw FixtureError("each data type must be a name or an object with a \"name\"");
    ScriptedDataType type;
    type.name = json.at("name").get<std::string>();
    if (json.contains("outputFile"))
        type.output = readOutputFile(folder / json.at("outputFile").get<std::string>());
    else
        type.output = json.value("output", SimProfiler::documentFor(type.name));
    type.exitStatus = json.value("exitStatus", 0);
    type.seconds = json.value("seconds", 1.0);
    // The test is written negated so that NaN is refused too, since every comparison with NaN is
    // false.
    if (!(type.seconds >= 0)) throw FixtureError(type.name + ": \"seconds\" must not be negative");
    return type;
}

}  // namespace

ProfilerScript SimProfiler::scriptFromFixture(const nlohmann::json& fixture,
                                              const std::filesystem::path& fixtureFolder) {
    ProfilerScript script;
    auto it = fixture.find("profiler");
    if (it == fixture.end()) return script;
    // The member's presence alone marks the profiler as installed. Any malformed part, including a
    // wrongly typed field, aborts the load with a message prefixed "profiler: ".
    try {
        if (!it->is_object()) throw FixtureError("must be an object");
        script.installed = true;
        script.heading = it->value("heading", script.heading);
        script.listExitStatus = it->value("listExitStatus", 0);
        if (auto types = it->find("dataTypes"); types != it->end()) {
            if (!types->is_array()) throw FixtureError("\"dataTypes\" must be an array");
            for (const auto& type : *types) script.dataTypes.push_back(dataTypeFromJson(type, fixtureFolder));
        }
    } catch (const FixtureError& e) {
        throw FixtureError(std::string("profiler: ") + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw FixtureError(std::string("profiler: ") + e.what());
    }
    return script;
}

std::string SimProfiler::documentFor(const std::string& dataType) {
    // Produces a plist array holding one dict whose _dataType string is the given name, for
    // example SPUSBDataType.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist>\n"
           "<plist version=\"1.0\">\n"
           "<array>\n"
           "\t<dict>\n"
           "\t\t<key>_dataType</key>\n"
           "\t\t<string>" +
           dataType +
           "</string>\n"
           "\t</dict>\n"
           "</array>\n"
           "</plist>\n";
}

void SimProfiler::setScript(ProfilerScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

ProcessResult SimProfiler::listDataTypes() {
    std::lock_guard lock(mutex_);
    // Without an installed profiler, listing returns the same default ProcessResult that an
    // unscripted program gets.
    if (!script_.installed) return {};
    std::string out = script_.heading + "\n";
    // Each name becomes a line after the heading, for example "Available
    // Datatypes:\nSPUSBDataType\n"; duplicate names are listed each time.
    for (const auto& type : script_.dataTypes) out += type.name + "\n";
    return {script_.listExitStatus, out};
}

// The caller must hold mutex_; when names are duplicated, the first match wins.
const ScriptedDataType* SimProfiler::find(const std::string& dataType) const {
    auto it = std::find_if(script_.dataTypes.begin(), script_.dataTypes.end(),
                           [&](const auto& type) { return type.name == dataType; });
    return it == script_.dataTypes.end() ? nullptr : &*it;
}

int SimProfiler::describe(const std::string& dataType, int timeoutSeconds,
                          const std::function<void(std::string_view chunk)>& onData,
                          const std::atomic<bool>& cancelled) {
    std::optional<ScriptedDataType> type;
    {
        std::lock_guard lock(mutex_);
        if (const auto* found = find(dataType)) type = *found;
    }
    // An unknown data type ends at once with status 1 and is not recorded in runs_.
    if (!type) return 1;
    // The wait is capped at the time-out: with 3 seconds scripted and timeoutSeconds 2, describe
    // waits 2 s and then returns kTimedOut.
    const auto length = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(std::min(type->seconds, static_cast<double>(timeoutSeconds))));
    const auto start = dispatcher_.elapsed();
    bool wasCancelled = false;
    while (dispatcher_.elapsed() - start < length) {
        if ((wasCancelled = cancelled.load())) break;
        // Sleeps in steps of at most kCancelCheck, so cancellation is noticed within 100 ms of
        // dispatcher time; the last step is shortened to land exactly on length.
        dispatcher_.sleepFor(
            std::min<dispatch::Duration>(kCancelCheck, length - (dispatcher_.elapsed() - start)));
    }
    // A cancellation that arrives during the final sleep still counts.
    wasCancelled = wasCancelled || cancelled.load();
    {
        std::lock_guard lock(mutex_);
        runs_.emplace_back(dataType, wasCancelled);
    }
    // Cancellation is checked before the time-out, so a cancelled run reports kEndedBySignal even
    // when it would also have timed out.
    if (wasCancelled) return kEndedBySignal;
    if (type->seconds > timeoutSeconds) return kTimedOut;
    // Output is handed over in slices of kReadSize, so 150 KiB arrives as 64, 64 and 22 KiB; with
    // empty output, onData is never called.
    for (std::size_t at = 0; at < type->output.size(); at += kReadSize)
        onData(std::string_view(type->output).substr(at, kReadSize));
    return type->exitStatus;
}

std::vector<std::pair<std::string, bool>> SimProfiler::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

}  // namespace kelvane::platform::sim
